#pragma once
// Request bodies of the GM protocol: URL-encoded forms, and the strict number forms their fields use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Result.h"

namespace GmDevServer {

struct FormField {
    std::string name;
    std::string value;
};
using Form = std::vector<FormField>;

/// Decodes an application/x-www-form-urlencoded body, keeping the field order: '+' is a blank and %XX
/// a byte. Fails on a broken escape, an empty field name or a name that appears twice. Costs
/// n log n in the number of fields, so a form at the body limit is answered before it is checked.
Platform::Result<Form> ParseForm(std::string_view body);

/// The form as a JSON object text: every field in the order sent, "secretKey" left out, bytes
/// that are not UTF-8 written as U+FFFD. Expects unique names (as ParseForm gives).
std::string FormToJson(const Form& form);

/// The value of the field `name`, or null when the form has none.
const std::string* FindField(const Form& form, std::string_view name);

/// A whole text of decimal digits with an optional leading '-'; nothing else (no blanks, no '+').
std::optional<int64_t> ParseInteger(std::string_view text);

/// A finite decimal number written with '.' as the decimal point ("1.2", "-3", "0.5").
std::optional<double> ParseDecimal(std::string_view text);

}  // namespace GmDevServer
