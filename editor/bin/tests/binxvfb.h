// Shared steps of the bin's real-window tests in vmedit: an ffmpeg-made DV clip, the rows an item
// view shows, and Add Media of the editor's files into the Browser's folder Media shown as a list.
#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <optional>

#include "editor.h"
#include "ffjudge.h"

namespace binxvfb {

// A DV AVI clip of a lavfi source (its size, rate and length in the source text); false (with
// a failure) when ffmpeg could not make it.
inline bool dvClip(const QString& path, const QString& source)
{
    const vmtest::CommandResult r =
        vmtest::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     source.toStdString(), "-c:v", "dvvideo", "-pix_fmt", "yuv420p", path.toStdString()},
                    true);
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status == 0;
}

inline QStringList rowTexts(const vmx::Widget& w)
{
    QStringList out;
    for (const QJsonValue& v : w.props.value(QStringLiteral("rows")).toArray()) out << v.toObject()["text"].toString();
    return out;
}

// The screen centre of the row with that text, or a null point.
inline QPoint rowCentre(const vmx::Widget& w, const QString& text)
{
    for (const QJsonValue& v : w.props.value(QStringLiteral("rows")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o["text"].toString() == text)
            return QRect(w.rect.x() + o["x"].toInt(), w.rect.y() + o["y"].toInt(), o["w"].toInt(), o["h"].toInt())
                .center();
    }
    return {};
}

// Add Media in the Browser of the first start (the files the editor was given), the folder Media
// opened and shown as a list: the list once it shows exactly these rows, else none (with a
// failure saying which step did not come).
inline std::optional<vmx::Widget> addMediaAsList(const vmx::Editor& ed, const QStringList& rows)
{
    const auto add = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonAddMedia"));
    if (!add) {
        ADD_FAILURE() << "the browser did not show";
        return std::nullopt;
    }
    vmx::click(add->rect.center());
    const auto tree =
        ed.waitWidget(QStringLiteral("XoCBTree"), [](const vmx::Widget& w) { return rowTexts(w).contains("Media"); });
    if (!tree) {
        ADD_FAILURE() << "no folder Media";
        return std::nullopt;
    }
    vmx::doubleClick(rowCentre(*tree, "Media"));
    const auto lb = ed.waitWidget(QString(), nullptr, vmx::kWait, QStringLiteral("buttonLB"));
    if (!lb) {
        ADD_FAILURE() << "no list button";
        return std::nullopt;
    }
    vmx::click(lb->rect.center());
    auto pile = ed.waitWidget(QStringLiteral("XoCBPile"), [&](const vmx::Widget& w) { return rowTexts(w) == rows; });
    if (!pile) ADD_FAILURE() << "the list does not show " << rows.join(", ").toStdString();
    return pile;
}

} // namespace binxvfb
