#pragma once

#include "api/f_response_status.h"
#include "picture/look_pictrue_alert_view.h"
#include "picture/picture_history_view.h"
#include "picture/picture_translate_detail_view.h"
#include "picture/picture_translate_view.h"
#include "shell/custom_tip_view.h"
#include "shell/loading_view.h"

#include <QObject>
#include <QPointer>

class FNetworkTool;

// The picture actions of the home window: they act on the home view (the
// popups' host) and own the picture page and its overlays, each made on first
// use and kept. Either the home window makes one over its view and opens the
// page with openPicturePage(), or it takes the page of makePicturePopup() and
// lays it over its view itself: the actions then live with the page and use
// the view the page was last laid over.
class PictureActions : public QObject {
    Q_OBJECT
public:
    explicit PictureActions(ui::View* homeView, FNetworkTool* tool = nullptr, QObject* parent = nullptr);
    ~PictureActions() override;

    // A picture page whose actions live with it (the home window's factory).
    static PictureTranslateView* makePicturePopup(FNetworkTool* tool = nullptr);

    // The host given, else the view the page was last shown in.
    ui::View* homeView();

    // The page; on creation its buttons and picture get the actions below.
    PictureTranslateView* pictureView();
    LookPictrueAlertView* lookImgView();
    PictureHistoryView* historyView();
    PictureTranslateDetailView* pictureDetailView();
    LoadingView* loadingView();
    CustomTipView* errorView();

    // Lays `view` over the home view with its four edges pinned.
    void pinToHomeView(ui::View* view);
    // The picture tile: shows the page.
    void openPicturePage();

    // The page's buttons: history, choose, start; and a click on the picture.
    void imgtap1() { showPictureHistory(); }
    void imgtap2() { choosePicture(); }
    void imgtap3() { startPictureTranslation(); }
    void imgtap11() { showPicturePreview(); }

    void showPictureHistory();
    void choosePicture();
    void showPicturePreview();
    void startPictureTranslation();
    void translatePicture(const ui::Image& image);
    void handlePictureReply(FResponseStatus status, const std::optional<nlohmann::json>& json,
                            const std::optional<QString>& message, const ui::Image& image);

private:
    FNetworkTool& tool();
    void toast(const QString& text, double seconds);

    QPointer<ui::View> homeView_;
    bool ownedByPage_ = false;
    FNetworkTool* tool_ = nullptr;
    QPointer<PictureTranslateView> pictureView_;
    QPointer<LookPictrueAlertView> lookImgView_;
    QPointer<PictureHistoryView> historyView_;
    QPointer<PictureTranslateDetailView> pictureDetailView_;
    QPointer<LoadingView> loadingView_;
    QPointer<CustomTipView> errorView_;
};
