#pragma once
// Whether the desktop prefers a dark appearance: asked of the desktop portal where there is one
// (and followed when it changes), otherwise read from the platform's palette.

#include <QObject>
#include <optional>
#ifdef KIV_SESSION_BUS
#include <QDBusVariant>
#endif

class KIVSystemTheme : public QObject {
    Q_OBJECT

public:
    explicit KIVSystemTheme(QObject* parent = nullptr);
    bool prefersDark() const;

signals:
    void changed();

protected:
    // The application's palette changing (no portal, or the portal says nothing).
    bool eventFilter(QObject* watched, QEvent* event) override;

#ifdef KIV_SESSION_BUS
private slots:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
#endif

private:
    void setPortalScheme(uint scheme);
    // The portal's "color-scheme": 0 no preference, 1 prefer dark, 2 prefer light.
    std::optional<uint> m_portalScheme;
};
