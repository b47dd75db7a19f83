// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ErrorBox.h"

#include <QFileInfo>
#include <QMessageBox>

#include <exception>
#include <new>

#include "text/Error.h"

namespace zelminor {

void showCriticalBox(QWidget* parent, const QString& caption, const QString& text, const QString& advice) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    if (!advice.isEmpty()) box.setInformativeText(advice);
    if (auto* icon = box.findChild<QWidget*>(QStringLiteral("qt_msgboxex_icon_label")))
        icon->setAccessibleName(QStringLiteral("Fehler"));
    // Messages carry text from servers and report files: never let it pass as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString errorBoxText(std::string_view utf8Message) {
    QString text = QString::fromUtf8(utf8Message.data(), static_cast<qsizetype>(utf8Message.size()));
    if (!text.isEmpty() && text.back().unicode() > u'.') text += u'.';
    return text;
}

QString errorBoxCaption(const QString& executablePath) {
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

void ErrorGuard::run(QWidget* parent, const std::function<void()>& command) const noexcept {
    QString text, advice;
    try {
        command();
        return;
    } catch (const Cancelled&) {
        return;  // the user asked for it: nothing to tell
    } catch (const std::bad_alloc&) {
        text = errorBoxText("Zu wenig Arbeitsspeicher");
    } catch (const std::exception& e) {
        text = errorBoxText(e.what());
        try {
            if (adviser_) advice = adviser_(e.what());
        } catch (...) {}
    } catch (...) { text = errorBoxText("Unbekannter Fehler"); }
    try {
        if (presenter_) presenter_(parent, caption_, text, advice);
    } catch (...) {
        // A presenter that fails itself has nowhere left to report to.
    }
}

}  // namespace zelminor
