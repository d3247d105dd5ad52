#pragma once

#include "Velmora/Requests/RebuiltBody.h"
#include "Velmora/Requests/YourAsksModel.h"
#include "VelmoraVault/Directory/Url.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVBoxLayout;

namespace velmora {
class AuthContext;
}

namespace velmora::app {

class IdentityModel;
class Screen;

// How one answer reads in the list: "yes", "no", its text, "nothing", or
// what its status says.
QString sentAnswerText(const Requests::Outgoing::Answer& answer);
// Said in place of an answer that is not the asked mark's answer to the
// request this mark signed; none for one that is.
std::optional<QString> unshownAnswerWhy(Requests::Sent::AnswerStanding standing);
// When a request was sent: its clock time today, else month and day, in the
// zone (empty: this computer's); a text that is not a strict UTC time as it
// came.
QString sentTimeText(const std::string& createdAt, Date now, const std::string& zone = {});

// What the list of requests sent takes from its surroundings.
struct YourAsksSetup {
    YourAsksModel::VerdictBuilder verdictBuilder;
    // Shows a verdict under an open row; a plain word and sentence when none.
    std::function<QWidget*(const DocumentVerdict&)> verdictView;
    const Clock* clock = &SystemClock::shared();
    // The zone times are told in; this computer's when empty.
    std::string zone;
};

// "Requests you sent": every request this mark has sent with its status,
// and under an opened row what came back. It makes its model once the mark
// is known and loads it once; "Try again" loads again.
class YourAsksView : public QWidget {
    Q_OBJECT
public:
    YourAsksView(Url base, IdentityModel* identity, std::optional<QString> focus,
                 std::shared_ptr<AuthContext> session, std::function<void()> dismiss,
                 YourAsksSetup setup = YourAsksSetup(), QWidget* parent = nullptr);

    YourAsksModel* model() const { return m_model.get(); }
    const std::optional<std::string>& openRow() const { return m_open; }
    void toggle(const std::string& id);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool markReady() const;
    void start();
    void rebuild();
    QWidget* row(const Requests::Ask& ask, Date now);
    QWidget* details(const Requests::Ask& ask, Date now);

    Url m_base;
    QPointer<IdentityModel> m_identity;
    std::optional<QString> m_focus;
    std::shared_ptr<AuthContext> m_session;
    std::function<void()> m_dismiss;
    YourAsksSetup m_setup;
    std::unique_ptr<YourAsksModel> m_model;
    std::optional<std::string> m_open;
    DeferredRebuild m_rebuild{this, [this] { rebuild(); }};
    Screen* m_screen = nullptr;
    QWidget* m_body = nullptr;
};

} // namespace velmora::app
