#pragma once

#include "platform/appkit/view_controller.h"

// The consent page's policy windows: each shows one policy document of the
// resource bundle, read-only and scrollable.
class PolicyDocumentVC : public ui::ViewController {
    Q_OBJECT
public:
    // The document's text ("" when the resource is missing).
    QString documentText() const;

protected:
    explicit PolicyDocumentVC(QString resourcePath);
    void loadView() override;

private:
    QString resourcePath_;
};

// The privacy policy.
class WebViewVC : public PolicyDocumentVC {
    Q_OBJECT
public:
    WebViewVC();
};

// The user agreement.
class Web1ViewVC : public PolicyDocumentVC {
    Q_OBJECT
public:
    Web1ViewVC();
};
