#pragma once

#include "Velmora/Scanner/ScanScreen.h"
#include "Velmora/Scanner/ScanSeams.h"
#include "VelmoraVault/Directory/Url.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;
class QVariantAnimation;
class QVBoxLayout;

namespace velmora {
class HTTPSession;
}

namespace velmora::app {

class CameraPreview;
class CameraRow;
class IdentityModel;
class KitText;
class MarkLookup;
class ScannerModel;
class StateChip;

// What the scan screen is built with besides its inputs; every part left
// empty takes the application's own.
struct ScanViewSupport {
    // The screen's scanner, made when it is first shown (the computer's
    // cameras by default).
    std::function<std::unique_ptr<ScannerModel>()> makeScanner;
    // The session look-ups go through (the shared one by default).
    HTTPSession* session = nullptr;
    ScanSeams seams;
};

// The reach meter: a faint track and a bar from the leading edge whose
// length follows the reading, easing to each new value.
class ReachMeter : public QWidget {
    Q_OBJECT
public:
    explicit ReachMeter(QWidget* parent = nullptr);
    void setTarget(double fraction, Tint colour);
    // The value the bar is moving to.
    double target() const { return m_target; }
    Tint colour() const { return m_colour; }
    QSize sizeHint() const override { return {0, 2}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_target = 0;
    double m_shown = 0;
    Tint m_colour = PaletteMember::inkSoft;
    QVariantAnimation* m_animation;
};

// The screen that reads somebody else's mark: the live picture with brackets
// where the card is, a top bar (close, help, state chip, the three steps, the
// camera row) and a bottom panel that guides the person, says what is being
// read and, once a mark is read, what the directory says about it. Always
// drawn dark. A sheet's content: "Close" sends `closeRequested()`.
//
// Opened from the home window with this computer's identity model, or from
// the add-device flow with a hand-off that takes the read locator instead of
// a directory look-up. The scan log opens with Ctrl+Shift+L.
class ScanView : public QWidget {
    Q_OBJECT
public:
    using Pairing = std::function<void(const std::string& locator)>;

    // `identity` (may be null) must outlive the screen.
    ScanView(const Url& base, IdentityModel* identity, Pairing pairing, ScanViewSupport support = {},
             QWidget* parent = nullptr);
    ~ScanView() override;

    // None until the screen is first shown.
    ScannerModel* scanner() const { return m_scanner.get(); }
    MarkLookup& lookup() const { return *m_lookup; }
    DocumentCheckModel* check() const { return m_check.get(); }
    const std::optional<AskRequest>& ask() const { return m_ask; }
    bool showingCheck() const { return m_showingCheck; }
    bool typingCode() const { return m_typingCode; }
    bool showingLog() const { return m_showingLog; }
    // The sheet opened over this screen, while one shows.
    QDialog* openSheet() const { return m_sheet; }

    // What the panel shows now.
    const std::vector<ScanScreen::Piece>& pieces() const { return m_pieces; }
    // Texts read out to assistive technology, oldest first.
    const QStringList& announced() const { return m_announced; }
    // Where the brackets are drawn now (their target while they move).
    std::optional<QRectF> bracketRect() const;
    QWidget* panelWidget() const { return m_panel; }
    // Everything the screen draws, held in the dark appearance.
    QWidget* content() const { return m_content; }
    QWidget* topBar() const { return m_topBar; }

    // The screen's actions, as its controls call them.
    void scanAnother();
    void checkTypedCode(const QString& code);
    void startAsk(const std::string& subject, const std::optional<QString>& label);
    void showLog();

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class BracketsLayer;
    class HeldLayer;

    void makeScanner();
    void buildTopBar();
    void refresh();
    void renderPanel();
    void renderSteps();
    QWidget* pieceWidget(const ScanScreen::Piece& piece);
    void run(ScanScreen::Action action);
    void phaseChanged();
    void offerDocumentCheck();
    void startDocumentCheck(const ScanScreen::Offer& offer);
    void checkStateChanged();
    void announce(const QString& text);
    void placeLayers();
    std::optional<std::string> me() const;
    ScanScreen::PanelInput panelInput() const;
    // Shows `content` as a sheet over this screen; `closed` runs when it goes.
    void present(QWidget* content, std::function<void()> closed);

    Url m_base;
    IdentityModel* m_identity;
    Pairing m_pairing;
    ScanViewSupport m_support;

    std::unique_ptr<ScannerModel> m_scanner;
    MarkLookup* m_lookup;
    std::unique_ptr<DocumentCheckModel> m_check;
    std::optional<AskRequest> m_ask;
    bool m_showingCheck = false;
    bool m_typingCode = false;
    bool m_showingLog = false;
    QDialog* m_sheet = nullptr;

    QWidget* m_content = nullptr;
    CameraPreview* m_preview = nullptr;
    QWidget* m_noCamera = nullptr;
    KitText* m_noCameraNote = nullptr;
    BracketsLayer* m_brackets = nullptr;
    HeldLayer* m_held = nullptr;
    QWidget* m_topBar = nullptr;
    StateChip* m_chip = nullptr;
    std::vector<KitText*> m_steps;
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    QWidget* m_announcer = nullptr;

    std::vector<ScanScreen::Piece> m_pieces;
    ReachMeter* m_meter = nullptr;
    QStringList m_announced;
    std::optional<QString> m_lastGuidance;
    std::optional<QString> m_lastNoCamera;
    QString m_lastChip;
};

} // namespace velmora::app
