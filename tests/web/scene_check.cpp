// SPDX-License-Identifier: MIT
// The scene model for the browser tests: a frame read back from the page's
// WebGL canvas (260 x 230 RGBA, the bottom row first) comes on stdin.
//   scene_check BOOM JIB CABLE   prints how the frame differs from the pose
//                                and fails when it does
//   scene_check cable BOOM JIB   prints the cable's length the frame shows
//   scene_check program          prints, as JSON, the program's first pose,
//                                its limits (found by pressing its keys) and
//                                its key repeat's delay and interval
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "interaction/key_repeat.h"
#include "interaction/keyboard.h"
#include "scene_model.h"

namespace {

std::optional<Image> readFrame() {
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(std::cin), {});
    constexpr std::size_t kChannels = 4;
    if (bytes.size() != std::size_t{kFrameWidth} * kFrameHeight * kChannels) return std::nullopt;
    Image frame{kFrameWidth, kFrameHeight, {}};
    for (std::size_t i = 0; i < bytes.size(); i += kChannels)
        frame.pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2]});
    return frame;
}

// A whole number given as an argument, or nothing.
std::optional<int> number(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') return std::nullopt;
    return static_cast<int>(value);
}

int usage() {
    std::cerr << "usage: scene_check BOOM JIB CABLE < frame.rgba, scene_check cable BOOM JIB < frame.rgba, "
                 "or scene_check program\n";
    return 2;
}

// The value JOINT of the pose reaches when KEY (with MOD) is pressed until
// it moves no more, from the first pose.
int limitReached(Joint joint, SDLKey key, SDLMod mod) {
    CranePose pose;
    constexpr int kMostPresses = 1000;
    for (int press = 0; press < kMostPresses; press += 1) {
        const std::int32_t before = valueOf(pose, joint);
        handleKeyDown(pose, key, mod);
        if (valueOf(pose, joint) == before) break;
    }
    return valueOf(pose, joint);
}

// What the browser tests work their counts out from, as the program has it.
int printProgram() {
    const CranePose start;
    const auto limits = [](Joint joint, SDLKey down, SDLKey up, SDLMod mod) {
        return "[" + std::to_string(limitReached(joint, down, mod)) + ", " +
               std::to_string(limitReached(joint, up, mod)) + "]";
    };
    std::cout << "{\"start\": {\"boom\": " << start.boomAngle << ", \"jib\": " << start.jibAngle
              << ", \"cable\": " << start.cableLength
              << "}, \"limits\": {\"boom\": " << limits(Joint::Boom, SDLK_RIGHT, SDLK_LEFT, KMOD_LSHIFT)
              << ", \"jib\": " << limits(Joint::Jib, SDLK_RIGHT, SDLK_LEFT, KMOD_NONE)
              << ", \"cable\": " << limits(Joint::Cable, SDLK_UP, SDLK_DOWN, KMOD_NONE)
              << "}, \"repeatDelayMs\": " << kKeyRepeatDelay.count()
              << ", \"repeatIntervalMs\": " << kKeyRepeatInterval.count() << "}\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "program") return printProgram();
    if (argc != 4) return usage();
    const bool readCable = std::string(argv[1]) == "cable";
    const std::optional<int> first = readCable ? 0 : number(argv[1]);
    const std::optional<int> second = number(argv[2]);
    const std::optional<int> third = number(argv[3]);
    if (!first || !second || !third) return usage();
    const std::optional<Image> frame = readFrame();
    if (!frame) {
        std::cerr << "scene_check: the frame on stdin is not " << kFrameWidth << " x " << kFrameHeight << " RGBA\n";
        return 2;
    }
    if (readCable) {
        const std::optional<int> cable = cableLengthShown(*frame, *second, *third);
        if (!cable) {
            std::cerr << "scene_check: no load in the frame\n";
            return 1;
        }
        std::cout << *cable << "\n";
        return 0;
    }
    const CranePose pose{*first, *second, *third};
    const std::vector<std::string> differences = mismatches(pose, *frame);
    for (const std::string& difference : differences) std::cout << describe(pose) << ": " << difference << "\n";
    return differences.empty() ? 0 : 1;
}
