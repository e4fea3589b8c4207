// Drawing frames must not cost memory: the game drawn offscreen (Mesa llvmpipe through EGL)
// for thousands of frames holds what it held once its level was running.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/GameSession.h"
#include "gameplay/flow/InGameController.h"
#include "platform/core/Engine.h"
#include "platform/render/RenderService.h"
#include "tests/support/TempDir.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRAWN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRAWN_TEST_ASAN 1
#endif
#endif
#ifdef BRAWN_TEST_ASAN
// The sanitizer runtime's own count (its allocator replaces malloc's); g++ ships no header.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace Brawnfield;
using namespace Brawnfield::App;

namespace {

// Bytes the heap has handed out and not taken back; the GL driver allocates through it too.
// Unlike the resident set it does not count pages a freed block left behind, so a busy
// machine reads the same as an idle one.
size_t HeapInUse() {
#ifdef BRAWN_TEST_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

TEST(DrawingMemory, ThreeThousandFramesOfARunningLevelHoldTheMemoryOfSixHundred) {
    // The real resources with level 1 as the only level, so every level played is the same.
    TestSupport::TempDir dir("drawing-memory");
    const auto resources = dir / "resources";
    std::filesystem::copy(BRAWN_TEST_RESOURCE_DIR, resources, std::filesystem::copy_options::recursive);
    const auto scenePath = resources / "Scenes" / "Main.json";
    std::string scene = TestSupport::ReadFileBytes(scenePath);
    const size_t list = scene.find(R"("_levelList": [)");
    ASSERT_NE(list, std::string::npos);
    scene.replace(list, scene.find(']', list) + 1 - list, R"("_levelList": ["1"])");
    ASSERT_TRUE(TestSupport::WriteFileBytes(scenePath, scene));

    Options options;
    options.offscreen = true;
    options.autoplay = true;
    options.offline = true;
    options.dataDir = dir.Path().string();
    options.resources = resources.string();
    options.hasSeed = true;
    options.seed = 5;
    GameSession session(options);
    session.OnLevelReport = nullptr;
    ASSERT_TRUE(session.Boot());
    ASSERT_TRUE(Platform::RenderService::Get().HasGpu())
        << "offscreen GL is needed (SDL_VIDEODRIVER=offscreen, Mesa llvmpipe)";

    Platform::Engine& engine = session.Engine();
    std::vector<size_t> heap;  // after each frame
    int levelRunningAt = 0;
    for (int frame = 1; frame <= 3000; ++frame) {
        engine.Tick();
        heap.push_back(HeapInUse());
        if (!levelRunningAt && InGameController::Instance() &&
            !InGameController::Instance()->CurrentLevelName().empty())
            levelRunningAt = frame;
    }
    ASSERT_TRUE(levelRunningAt > 0 && levelRunningAt + 60 < 300) << "level 1 was not running by frame 300";

    // What one frame reads depends on where the level stands: loading one uploads its meshes
    // and keeps the last level's until they are evicted. The low point of a stretch of frames
    // is what drawing a running level holds; the stretch before frame 3000 spans a whole
    // level and its game-over panel.
    auto low = [&heap](int first, int last) {
        return *std::min_element(heap.begin() + (first - 1), heap.begin() + last);
    };
    const size_t at600 = low(301, 600), at3000 = low(1501, 3000);
    EXPECT_LE(static_cast<double>(at3000), static_cast<double>(at600) * 1.05)
        << "heap in use after frame 600: " << at600 / 1000 << " KB, after frame 3000: " << at3000 / 1000
        << " KB";
    // A driver may cap the frames it queues (at a few gigabytes): then the heap stops growing
    // early and the comparison above sees nothing. A second into the level everything it
    // draws has been allocated.
    const size_t settled = heap[static_cast<size_t>(levelRunningAt + 60 - 1)];
    EXPECT_LE(static_cast<double>(at600), static_cast<double>(settled) * 1.5)
        << "heap in use a second into level 1: " << settled / 1000 << " KB, after frame 600: " << at600 / 1000
        << " KB";
}

}  // namespace
