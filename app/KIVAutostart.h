#pragma once
// "Start at login": the app's entry in the user's XDG autostart folder
// ($XDG_CONFIG_HOME/autostart, ~/.config/autostart by default), which starts the program in the
// background (--background): the window stays closed until the app is asked for. The entry on
// disk is the setting; a desktop that turns it off in its own settings turns it off here too.

#include <QString>

class KIVAutostart {
public:
    // The entry starts `program` (an absolute path): by default this very program.
    explicit KIVAutostart(QString program = {});

    static QString entryPath();
    // The entry's text; empty when the program's path cannot be written into one.
    static QString entry(const QString& program);

    bool enabled() const;
    // Writes or removes the entry; false when that failed (the entry stays as it was).
    bool setEnabled(bool enabled);

private:
    QString m_program;
};
