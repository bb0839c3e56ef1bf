#pragma once
// Where the window was and how large: remembered when it closes, offered at the next start,
// and pulled back onto a screen when that screen is gone.

#include <QObject>
#include <QRect>
#include <QtQml/qqmlregistration.h>

class QWindow;

class KIVWindowPlacement : public QObject {
    Q_OBJECT
    // QML sees the window argument: its generated code needs the whole type.
    Q_MOC_INCLUDE(<QWindow>)
    QML_ELEMENT
    // The geometry to open with: where the window was, or centred on the primary screen.
    Q_PROPERTY(int x READ x CONSTANT)
    Q_PROPERTY(int y READ y CONSTANT)
    Q_PROPERTY(int width READ width CONSTANT)
    Q_PROPERTY(int height READ height CONSTANT)
    Q_PROPERTY(bool maximized READ maximized CONSTANT)

public:
    // The window opens phone-sized the first time.
    static constexpr QSize firstSize{390, 844};

    explicit KIVWindowPlacement(QObject* parent = nullptr);

    int x() const { return m_geometry.x(); }
    int y() const { return m_geometry.y(); }
    int width() const { return m_geometry.width(); }
    int height() const { return m_geometry.height(); }
    bool maximized() const { return m_maximized; }

    Q_INVOKABLE void remember(QWindow* window);

    // A remembered geometry moved and shrunk as needed to lie on one of `screens`; `placed`
    // tells whether it still has a position of its own.
    static QRect fitted(QRect geometry, const QList<QRect>& screens, bool* placed);

private:
    QRect m_geometry{QPoint(0, 0), firstSize};
    bool m_maximized = false;
};
