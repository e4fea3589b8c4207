#include "platform/core/Engine.h"

int main() {
    Platform::Engine engine;
    engine.RunFrames(1);
    return 0;
}
