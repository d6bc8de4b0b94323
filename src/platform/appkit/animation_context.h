#pragma once

#include <QEasingCurve>
#include <functional>

class QAbstractAnimation;
class QParallelAnimationGroup;

namespace ui {

enum class TimingFunction { linear, easeIn, easeOut, easeInEaseOut, defaultTiming };

// A group of animations with one duration and timing, run by runAnimationGroup:
// the changes closure sets values through views' animators (or adds its own
// animations); the completion runs once all of them have finished, on the
// main thread, and also when nothing was animated.
class AnimationContext {
public:
    static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                  std::function<void()> completion = {});
    // The group whose changes closure is running, or none.
    static AnimationContext* current();

    double duration() const { return duration_; }
    void setDuration(double seconds) { duration_ = seconds; }
    TimingFunction timingFunction() const { return timing_; }
    void setTimingFunction(TimingFunction timing) { timing_ = timing; }
    bool allowsImplicitAnimation() const { return implicit_; }
    void setAllowsImplicitAnimation(bool allows) { implicit_ = allows; }

    QEasingCurve easingCurve() const;
    // Adds an animation (not yet started) to the group; the group owns it.
    void addAnimation(QAbstractAnimation* animation);

private:
    AnimationContext() = default;

    double duration_ = 0.25;
    TimingFunction timing_ = TimingFunction::defaultTiming;
    bool implicit_ = false;
    QParallelAnimationGroup* group_ = nullptr;
};

}  // namespace ui
