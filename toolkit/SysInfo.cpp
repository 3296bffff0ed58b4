#include "toolkit/SysInfo.h"

#include "toolkit/internal/Events.h"

#include <QDBusConnection>
#include <QNetworkInformation>
#include <QObject>
#include <utility>

namespace toolkit {
namespace {

using Reachability = QNetworkInformation::Reachability;

bool reachesOut(Reachability reachability) {
    return reachability == Reachability::Site || reachability == Reachability::Online;
}

// Qt D-Bus hands a signal only to a slot, by name.
class SleepWatch : public QObject {
    Q_OBJECT
public:
    std::function<void()> resumed;

public slots:
    // logind's PrepareForSleep: true before the machine sleeps, false once it has woken.
    void prepareForSleep(bool sleeping) {
        if (!sleeping)
            resumed();
    }
};

}  // namespace

struct SysInfo::Impl {
    SleepWatch sleep;
    QNetworkInformation* network = nullptr;
    // The network has not reached out since it was last seen to reach out.
    bool wasDown = false;
};

SysInfo::SysInfo() : d(std::make_unique<Impl>()) {
    // Events wait for an open message box, as every event does.
    d->sleep.resumed = [this] {
        internal::deliverWhenFree(&d->sleep, [this] { internal::fire(PowerResume); });
    };
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                &d->sleep, SLOT(prepareForSleep(bool)));

    // The backend loads only where NetworkManager is on the bus.
    if (!QNetworkInformation::loadBackendByName(u"networkmanager"))
        return;
    d->network = QNetworkInformation::instance();
    d->wasDown = !reachesOut(d->network->reachability());
    QObject::connect(d->network, &QNetworkInformation::reachabilityChanged, &d->sleep,
                     [this](Reachability reachability) {
                         if (!reachesOut(reachability)) {
                             d->wasDown = true;
                             return;
                         }
                         if (!std::exchange(d->wasDown, false))
                             return;
                         internal::deliverWhenFree(&d->wasDown, [this] { internal::fire(NetworkBack); });
                     });
}

SysInfo::~SysInfo() {
    internal::forget(&d->sleep);
    internal::forget(&d->wasDown);
}

bool SysInfo::NetworkDown() const { return d->network && !reachesOut(d->network->reachability()); }

}  // namespace toolkit

#include "SysInfo.moc"
