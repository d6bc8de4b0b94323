/*
 * Keeps a tree of layers and paints it. Most setters store a value and call changed(), which tells
 * the owning view or, for a standalone layer, climbs to the root and updates the view there; a
 * tree whose root has no view asks for no redraw. Painting runs the other way: renderSublayers
 * calls render on each child, which draws itself and recurses, multiplying opacities on the way
 * down. Opacity has a target value and a presentation value that a fade moves towards it, unless
 * the transaction stack, one static shared by all layers and without a lock, disables actions.
 */
#include "platform/appkit/layer.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>

#include "platform/appkit/view.h"

namespace ui {

namespace {

// One flag per open transaction; the outermost (implicit) one never closes.
std::vector<bool>& transactions() {
    // Starts with one entry so that back() is valid before any begin().
    static std::vector<bool> stack{false};
    return stack;
}

}  // namespace

// A 40x20 rectangle with radius 30 gets radius 10. A radius of zero or less gives plain corners.
QPainterPath roundedRectPath(const QRectF& r, double radius) {
    QPainterPath path;
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius > 0)
        path.addRoundedRect(r, radius, radius);
    else
        path.addRect(r);
    return path;
}

// The new transaction inherits the enclosing flag, so one opened while actions are disabled keeps
// them disabled. setDisableActions changes only the top entry, and commit thereby restores the
// outer setting.
void LayerTransaction::begin() { transactions().push_back(transactions().back()); }

void LayerTransaction::commit() {
    // The last entry stays, so a commit without a begin does nothing.
    if (transactions().size() > 1) transactions().pop_back();
}

// Outside any begin() this changes the base entry, which no commit resets.
void LayerTransaction::setDisableActions(bool disable) { transactions().back() = disable; }
bool LayerTransaction::disableActions() { return transactions().back(); }

Layer::Layer() = default;

Layer::Layer(View* owner) : owner_(owner) {}

// The default constructor is private, which puts it out of reach of std::make_shared.
std::shared_ptr<Layer> Layer::make() { return std::shared_ptr<Layer>(new Layer()); }

Layer::~Layer() {
    // The fade's callback holds a bare `this`, so the animation must not outlive the layer.
    delete fade_;
    // Sublayers are shared and may live on elsewhere; they must not keep a pointer to a destroyed
    // parent.
    for (const auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

void Layer::setBackgroundColor(std::optional<Color> color) {
    backgroundColor_ = color;
    changed();
}

void Layer::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    changed();
}

void Layer::setBorderWidth(double width) {
    borderWidth_ = width;
    changed();
}

void Layer::setBorderColor(std::optional<Color> color) {
    borderColor_ = color;
    changed();
}

void Layer::setMasksToBounds(bool masks) {
    masksToBounds_ = masks;
    changed();
}

double Layer::opacity() const { return owner_ ? owner_->alphaValue() : opacity_; }

double Layer::presentationOpacity() const { return owner_ ? owner_->alphaValue() : presentation_; }

// A backing layer hands the value to its view. A standalone layer takes the clamped target at
// once, so opacity() reports the end value while presentation_ is still on its way.
void Layer::setOpacity(double opacity) {
    if (owner_) {
        owner_->setAlphaValue(opacity);
        return;
    }
    opacity = std::clamp(opacity, 0.0, 1.0);
    opacity_ = opacity;
    // Stops a running fade first, or two animations would write presentation_ in turn. The value
    // it had reached is kept.
    delete fade_;
    fade_ = nullptr;
    // Without an application object there is no event loop to drive an animation, so the value is
    // set directly.
    if (opacityAction_ <= 0 || LayerTransaction::disableActions() || !QCoreApplication::instance()) {
        presentation_ = opacity;
        setNeedsDisplay();
        return;
    }
    fade_ = new QVariantAnimation;
    fade_->setDuration(int(opacityAction_ * 1000));
    // Starts from what is on screen: a fade from 1 to 0 interrupted at 0.4 continues from 0.4
    // without a jump.
    fade_->setStartValue(presentation_);
    fade_->setEndValue(opacity);
    QObject::connect(fade_, &QVariantAnimation::valueChanged, [this](const QVariant& v) {
        presentation_ = v.toDouble();
        setNeedsDisplay();
    });
    // The default policy keeps the animation allocated after it finishes, so fade_ stays valid for
    // the later delete.
    fade_->start();
}

void Layer::setHidden(bool hidden) {
    hidden_ = hidden;
    changed();
}

void Layer::setContents(std::optional<Image> image) {
    contents_ = std::move(image);
    changed();
}

Rect Layer::bounds() const { return owner_ ? owner_->bounds() : bounds_; }

void Layer::setBounds(const Rect& bounds) {
    bounds_ = bounds;
    changed();
}

void Layer::setPosition(Point position) {
    position_ = position;
    changed();
}

void Layer::setAnchorPoint(Point anchor) {
    anchor_ = anchor;
    changed();
}

// The anchor is a fraction of the size: position (50, 50), anchor (0.5, 0.5) and size 20x10 give
// the origin (40, 45).
Rect Layer::frame() const {
    const Rect b = bounds();
    return {position_.x - anchor_.x * b.size.width, position_.y - anchor_.y * b.size.height, b.size.width,
            b.size.height};
}

// The inverse of frame(): size and position change, while the anchor and the bounds' origin stay.
void Layer::setFrame(const Rect& frame) {
    const Rect f = frame.standardized();
    bounds_.size = f.size;
    position_ = {f.origin.x + anchor_.x * f.size.width, f.origin.y + anchor_.y * f.size.height};
    changed();
}

void Layer::setTransform(const QTransform& transform) {
    transform_ = transform;
    changed();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) { insertSublayer(std::move(layer), int(sublayers_.size())); }

void Layer::insertSublayer(std::shared_ptr<Layer> layer, int index) {
    if (!layer || layer.get() == this) return;
    // Leaves the old parent before the index is clamped, because that parent may be this layer and
    // its list gets shorter. In [A, B, C], moving A to index 3 leaves [B, C], clamps to 2 and
    // gives [B, C, A].
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    index = std::clamp(index, 0, int(sublayers_.size()));
    sublayers_.insert(sublayers_.begin() + index, std::move(layer));
    changed();
}

void Layer::removeFromSuperlayer() {
    Layer* up = superlayer_;
    if (!up) return;
    superlayer_ = nullptr;
    auto& list = up->sublayers_;
    // Keep this layer alive until it has left the list.
    std::shared_ptr<Layer> self;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this) {
            self = *it;
            list.erase(it);
            break;
        }
    // The old parent must ask for the redraw, since this layer no longer has a path to the view.
    up->changed();
}

void Layer::setNeedsDisplay() {
    const Layer* root = this;
    while (root->superlayer_) root = root->superlayer_;
    if (root->owner_) root->owner_->update();
}

void Layer::changed() {
    if (owner_)
        owner_->layerDidChange();
    else
        setNeedsDisplay();
}

// Draws the background, contents, sublayers and border in that order. The painter applies the last
// translation to a point first: the bounds' origin is removed, the anchor moved to zero, the
// transform applied, and the result placed at the position. Rotation and scaling therefore turn
// about the anchor point.
void Layer::render(QPainter& painter, double opacity) const {
    if (hidden_) return;
    const double alpha = opacity * presentation_;
    // Leaves out the sublayers too, since their opacity is multiplied by this one: 0.5 inside 0.5
    // is drawn at 0.25.
    if (alpha <= 0) return;
    const Rect b = bounds_.standardized();
    painter.save();
    painter.translate(position_.x, position_.y);
    painter.setTransform(transform_, true);
    painter.translate(-anchor_.x * b.size.width, -anchor_.y * b.size.height);
    painter.translate(-b.origin.x, -b.origin.y);
    painter.setOpacity(alpha);
    const QRectF box = b.toQt();
    const QPainterPath shape = roundedRectPath(box, cornerRadius_);
    if (backgroundColor_) painter.fillPath(shape, backgroundColor_->toQt());
    if (contents_ && contents_->isValid()) {
        // Images stand upright in a y-up space.
        painter.save();
        // Mirrors y within the box, so the image stays in place: for a box from 10 to 30, y
        // becomes 40 - y and the edges swap.
        painter.translate(0, box.top() + box.bottom());
        painter.scale(1, -1);
        painter.drawImage(box, contents_->bitmap());
        painter.restore();
    }
    // Intersecting keeps the clip already set by outer layers; replacing it would let sublayers
    // draw beyond them.
    if (masksToBounds_) painter.setClipPath(shape, Qt::IntersectClip);
    renderSublayers(painter, alpha);
    if (borderWidth_ > 0 && borderColor_) {
        const double w = borderWidth_;
        QPen pen(borderColor_->toQt());
        pen.setWidthF(w);
        painter.setClipping(false);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the path moves in by half the width to stay inside
        // the bounds. With width 4 and radius 10 it is inset by 2 with radius 8, and the outer
        // edge keeps the radius of 10.
        painter.drawPath(roundedRectPath(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), std::max(0.0, cornerRadius_ - w / 2)));
    }
    painter.restore();
}

void Layer::renderSublayers(QPainter& painter, double opacity) const {
    // Later sublayers are painted over earlier ones, so the list order is the stacking order.
    for (const auto& sub : sublayers_) sub->render(painter, opacity);
}

}  // namespace ui
