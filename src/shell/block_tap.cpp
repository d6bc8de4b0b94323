#include "shell/block_tap.h"

#include <cstdio>

namespace {

void runTap(const BlockTap::TapAction& action, ui::GestureRecognizer* sender) {
    std::fputs("111111111\n", stdout);
    std::fflush(stdout);
    if (action)
        action(sender);
}

}  // namespace

BlockTap::BlockTap() : ui::ClickGestureRecognizer([this](ui::GestureRecognizer* sender) { didTap(sender); }) {}

BlockTap::BlockTap(QObject* target, Action action) : ui::ClickGestureRecognizer(target, std::move(action)) {}

void BlockTap::didTap(ui::GestureRecognizer* sender) { runTap(tapAction, sender); }

void BlockTap1::didTap(ui::GestureRecognizer* sender) { runTap(tapAction, sender); }
