/*
 * Builds a screen's list label: index 0 of 1920x1080 at (0, 0) gives "1: 1920x1080 (основной)".
 */
#include "capture/monitor_label.h"

namespace corvane {

std::string monitorLabel(int index, int left, int top, int width, int height) {
    std::string label =
        std::to_string(index + 1) + ": " + std::to_string(width) + "x" + std::to_string(height);
    if (left == 0 && top == 0) {
        label += " (основной)";
    }
    return label;
}

}  // namespace corvane
