#pragma once

#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appkit/color.h"
#include "platform/appkit/geometry.h"
#include "platform/appkit/image.h"

class QPainter;
class QPainterPath;
class QRectF;
class QVariantAnimation;

namespace ui {

class View;

// A layer: background, rounded corners, border, clipping, an optional image
// and sublayers. A view's backing layer (made by View::setWantsLayer) takes
// the view's bounds and is drawn in the view's paint pass: background, the
// view's own drawing, sublayers, then the border (inside the bounds).
// Sublayers are drawn under the view's subviews. Standalone layers (make())
// are placed in their superlayer's coordinates by bounds, position, anchor
// point and transform; they are shared, so hold them with shared_ptr.
class Layer {
public:
    explicit Layer(View* owner);
    static std::shared_ptr<Layer> make();
    ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double width);
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> color);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool masks);
    // A backing layer's opacity is its view's alpha. A standalone layer's
    // opacity change runs its opacity action (see setOpacityActionDuration)
    // unless actions are disabled (LayerTransaction).
    double opacity() const;
    void setOpacity(double opacity);
    // Duration of the implicit fade when the opacity changes; 0: none.
    void setOpacityActionDuration(double seconds) { opacityAction_ = seconds; }
    double opacityActionDuration() const { return opacityAction_; }
    // The opacity drawn right now (differs from opacity() during a fade).
    double presentationOpacity() const;
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden);
    std::optional<Image> contents() const { return contents_; }
    void setContents(std::optional<Image> image);

    // Geometry (a backing layer's bounds are its view's).
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point position() const { return position_; }
    void setPosition(Point position);
    Point anchorPoint() const { return anchor_; }
    void setAnchorPoint(Point anchor);
    // The rectangle in the superlayer, ignoring the transform.
    Rect frame() const;
    void setFrame(const Rect& frame);
    QTransform transform() const { return transform_; }
    void setTransform(const QTransform& transform);

    // Tree.
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, int index);
    void removeFromSuperlayer();
    std::vector<std::shared_ptr<Layer>> sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    View* owner() const { return owner_; }

    // Asks the view that shows the layer tree to redraw.
    void setNeedsDisplay();
    // Draws the sublayers in the painter's current space (this layer's coordinates).
    void renderSublayers(QPainter& painter, double opacity) const;

private:
    Layer();
    void render(QPainter& painter, double opacity) const;
    void changed();

    View* owner_ = nullptr;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::optional<Color> backgroundColor_;
    double cornerRadius_ = 0;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_ = Color::black();
    bool masksToBounds_ = false;
    double opacity_ = 1;
    double presentation_ = 1;
    double opacityAction_ = 0;
    QVariantAnimation* fade_ = nullptr;
    bool hidden_ = false;
    std::optional<Image> contents_;
    Rect bounds_;
    Point position_;
    Point anchor_{0.5, 0.5};
    QTransform transform_;
};

// The outline of a layer: the rectangle with corners of the radius (capped at half a side).
QPainterPath roundedRectPath(const QRectF& rect, double radius);

// Groups layer changes; while actions are disabled, changes happen at once.
class LayerTransaction {
public:
    static void begin();
    static void commit();
    static void setDisableActions(bool disable);
    static bool disableActions();
};

}  // namespace ui
