/*
 * Holds the single registered preview as an unowned pointer; a preview replaced earlier cannot
 * clear its successor's registration.
 */
#include "twpreviewlink.h"

#include <QCoreApplication>

namespace {
TwPreviewLink* g_preview = nullptr;
}

TwPreviewLink* TwPreview() { return QCoreApplication::closingDown() ? nullptr : g_preview; }

void TwSetPreview(TwPreviewLink* preview) { g_preview = preview; }

void TwUnsetPreview(TwPreviewLink* preview)
{
    if (g_preview == preview) g_preview = nullptr;
}
