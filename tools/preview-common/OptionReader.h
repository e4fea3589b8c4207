#pragma once
// Reads a preview tool's command line one option at a time. Each typed read takes the option's
// value, checks it and, when it does not fit, keeps one reason that names the option, what it
// needs and what it got ("--at needs a time in seconds (like 1.5), got '-1'").

#include <string>
#include <string_view>
#include <vector>

namespace PreviewTools {

class OptionReader {
public:
    explicit OptionReader(std::vector<std::string> args) : _args(std::move(args)) {}

    /// Steps to the next option; false at the end or once a read has failed.
    bool Next();
    /// The option stepped to.
    const std::string& Option() const { return _args[_at]; }

    /// The option's value as text, refused when missing (or empty with nonEmpty).
    bool Text(std::string& out, const char* what, bool nonEmpty = true);
    /// A whole number of at least `minimum`.
    bool Whole(int& out, int minimum);
    /// Any whole number the type holds (a seed).
    bool Whole(long long& out);
    bool Whole(unsigned long long& out);
    /// A finite, non-negative number of seconds.
    bool Seconds(double& out);
    /// A finite, non-negative number; `what` names it in the reason ("a distance in metres").
    bool Amount(double& out, const char* what);
    /// A whole number within [low, high]; `what` names it in the reason ("a level 0..10").
    bool WholeIn(int& out, int low, int high, const char* what);
    /// A frame size written WxH, each side 1..8192.
    bool Size(int& width, int& height);
    /// Three finite numbers written X,Y,Z.
    bool Triple(float& x, float& y, float& z, const char* what);
    /// The value must be one of `choices`; `reason` is the refusal's wording without the value.
    bool OneOf(std::string& out, const std::vector<std::string>& choices, const char* what,
               const std::string& reason);

    /// Refuses the option stepped to as unknown.
    void Unknown();
    /// Refuses the command line with a reason of the caller's.
    void Refuse(std::string reason);

    bool Failed() const { return !_error.empty(); }
    const std::string& Error() const { return _error; }

private:
    bool Value(const char* what);
    bool Fail(const std::string& needs);

    std::vector<std::string> _args;
    size_t _at = 0;
    bool _started = false;
    std::string _value;
    std::string _error;
};

}  // namespace PreviewTools
