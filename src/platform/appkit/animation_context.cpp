/*
 * Gathers the view changes made inside a closure into one parallel Qt animation. runAnimationGroup
 * creates a context, makes it the thread's current one and calls the closure; the animator setters
 * look it up there and add a QVariantAnimation each. With no current context, or a duration of
 * zero or less, they set the value on the view at once. The group starts after the closure
 * returns. Duration and timing are read as each value is set, so the closure must choose them
 * first.
 */
#include "platform/appkit/animation_context.h"

#include <QCoreApplication>
#include <QParallelAnimationGroup>
#include <QTimer>
#include <QVariantAnimation>

#include "platform/appkit/view.h"
#include "platform/appkit/view_animator.h"

namespace ui {

namespace {
thread_local AnimationContext* currentGroup = nullptr;
}

AnimationContext* AnimationContext::current() { return currentGroup; }

QEasingCurve AnimationContext::easingCurve() const {
    switch (timing_) {
    case TimingFunction::linear: return QEasingCurve::Linear;
    case TimingFunction::easeIn: return QEasingCurve::InQuad;
    case TimingFunction::easeOut: return QEasingCurve::OutQuad;
    case TimingFunction::easeInEaseOut:
    case TimingFunction::defaultTiming: break;
    }
    return QEasingCurve::InOutQuad;
}

void AnimationContext::addAnimation(QAbstractAnimation* animation) {
    if (!animation) return;
    if (!group_) {
        // The call takes ownership, so with no group to hand the animation to it has to be freed
        // here.
        delete animation;
        return;
    }
    group_->addAnimation(animation);
}

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
    AnimationContext context;
    auto* group = new QParallelAnimationGroup(QCoreApplication::instance());
    context.group_ = group;
    // Saved and put back so that a closure may run a group of its own: its setters go to the inner
    // group, and the outer closure's later ones to the outer group again.
    AnimationContext* previous = currentGroup;
    currentGroup = &context;
    if (changes) changes(context);
    currentGroup = previous;
    if (group->animationCount() == 0) {
        delete group;
        // Completion never runs inside the caller's own statement.
        if (completion) QTimer::singleShot(0, QCoreApplication::instance(), std::move(completion));
        return;
    }
    // This runs inside the group's own signal, so the group is freed through deleteLater, not
    // deleted on the spot.
    QObject::connect(group, &QAbstractAnimation::finished, group, [group, completion = std::move(completion)] {
        if (completion) completion();
        group->deleteLater();
    });
    group->start();
}

// ---------------------------------------------------------------- animator

namespace {

bool animating(AnimationContext*& context) {
    context = AnimationContext::current();
    return context && context->duration() > 0;
}

QVariantAnimation* makeAnimation(AnimationContext* context, View* view, const QVariant& from, const QVariant& to) {
    auto* animation = new QVariantAnimation;
    // Seconds become whole milliseconds, cut toward zero: 0.25 gives 250, 0.0004 gives 0.
    animation->setDuration(int(context->duration() * 1000));
    animation->setEasingCurve(context->easingCurve());
    animation->setStartValue(from);
    animation->setEndValue(to);
    // A view that goes away stops its own animation.
    QObject::connect(view, &QObject::destroyed, animation, &QAbstractAnimation::stop);
    return animation;
}

}  // namespace

void ViewAnimator::setAlphaValue(double alpha) {
    if (!view_) return;
    AnimationContext* context = nullptr;
    if (!animating(context)) {
        view_->setAlphaValue(alpha);
        return;
    }
    QPointer<View> view = view_;
    // The start value is the view's alpha at this call, not when the group starts.
    auto* animation = makeAnimation(context, view_, view_->alphaValue(), alpha);
    QObject::connect(animation, &QVariantAnimation::valueChanged, view_, [view](const QVariant& v) {
        if (view) view->setAlphaValue(v.toDouble());
    });
    QObject::connect(animation, &QAbstractAnimation::finished, view_, [view, alpha] {
        if (view) view->setAlphaValue(alpha);
    });
    context->addAnimation(animation);
}

void ViewAnimator::setFrame(const Rect& frame) {
    if (!view_) return;
    AnimationContext* context = nullptr;
    if (!animating(context)) {
        view_->setFrame(frame);
        return;
    }
    QPointer<View> view = view_;
    auto* animation = makeAnimation(context, view_, view_->frame().toQt(), frame.toQt());
    QObject::connect(animation, &QVariantAnimation::valueChanged, view_, [view](const QVariant& v) {
        if (view) view->setFrame(Rect::fromQt(v.toRectF()));
    });
    // Ends on the frame as it was given, which has not been through the conversion to a Qt
    // rectangle and back.
    QObject::connect(animation, &QAbstractAnimation::finished, view_, [view, frame] {
        if (view) view->setFrame(frame);
    });
    context->addAnimation(animation);
}

void ViewAnimator::setFrameOrigin(Point origin) {
    if (!view_) return;
    // Animates as a whole frame whose size is the one the view has now.
    setFrame({origin, view_->frame().size});
}

}  // namespace ui
