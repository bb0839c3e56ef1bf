#pragma once
// Reads a Qt Linguist catalog (.ts): every message with its context, source text and translation.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

struct KIVCatalogMessage {
    QString context;
    QString source;
    QString comment; // the disambiguation, empty for most
    bool numerus = false;
    QString type;      // "unfinished", "vanished", "obsolete" or empty once translated
    QStringList forms; // the translation, one text per plural form for a numerus message
};

struct KIVCatalog {
    QString language;
    QList<KIVCatalogMessage> messages;
    QString error; // empty when the file was read whole
};

inline KIVCatalog kivReadCatalog(const QString& path)
{
    KIVCatalog catalog;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        catalog.error = file.errorString();
        return catalog;
    }
    QXmlStreamReader xml(&file);
    QString context;
    KIVCatalogMessage message;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("message"))
            catalog.messages << message;
        if (!xml.isStartElement())
            continue;
        const QString name = xml.name().toString();
        if (name == QLatin1String("TS")) {
            catalog.language = xml.attributes().value(QLatin1String("language")).toString();
        } else if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = {};
            message.context = context;
            message.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            message.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            if (!message.numerus)
                message.forms << xml.readElementText();
        } else if (name == QLatin1String("numerusform")) {
            message.forms << xml.readElementText();
        }
    }
    if (xml.hasError())
        catalog.error = xml.errorString();
    return catalog;
}
