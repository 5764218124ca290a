/*
 * Turns compiled-in icon resources into Qt images and translates key codes between virtual keys
 * and Qt keys. An icon request goes from iconFromResource through iconImage once per size, and
 * from there either to imageFromRows for a drawn bitmap or to the SVG renderer. Both key functions
 * share one table and handle letters, digits and function keys by arithmetic before they search
 * it. Failure is a return value throughout: a null image or icon, or key 0.
 */
#include "framework/private/qt/Convert.h"

#include "framework/Messages.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <cstring>

namespace afx {
namespace {

struct KeyPair {
    UINT virtualKey;
    int qtKey;
};

const KeyPair kNamedKeys[] = {
    { VK_BACK, Qt::Key_Backspace },
    { VK_TAB, Qt::Key_Tab },
    { VK_RETURN, Qt::Key_Return },
    { VK_ESCAPE, Qt::Key_Escape },
    { VK_SPACE, Qt::Key_Space },
    { VK_PRIOR, Qt::Key_PageUp },
    { VK_NEXT, Qt::Key_PageDown },
    { VK_END, Qt::Key_End },
    { VK_HOME, Qt::Key_Home },
    { VK_LEFT, Qt::Key_Left },
    { VK_UP, Qt::Key_Up },
    { VK_RIGHT, Qt::Key_Right },
    { VK_DOWN, Qt::Key_Down },
    { VK_INSERT, Qt::Key_Insert },
    { VK_DELETE, Qt::Key_Delete },
    { VK_SHIFT, Qt::Key_Shift },
    { VK_CONTROL, Qt::Key_Control },
    { VK_MENU, Qt::Key_Alt },
};

// The standard 16-colour palette, in the order of its digits 0 to F.
const QRgb kPalette[16] = {
    0xFF000000,
    0xFF800000,
    0xFF008000,
    0xFF808000,
    0xFF000080,
    0xFF800080,
    0xFF008080,
    0xFFC0C0C0,
    0xFF808080,
    0xFFFF0000,
    0xFF00FF00,
    0xFFFFFF00,
    0xFF0000FF,
    0xFFFF00FF,
    0xFF00FFFF,
    0xFFFFFFFF,
};

} // namespace

// Each character of a row is one pixel. A row shorter than nWidth leaves its remaining pixels
// transparent, and a longer one is cut off.
QImage imageFromRows(const ICON_IMAGE& image)
{
    QImage result(image.nWidth, image.nHeight, QImage::Format_ARGB32);
    // A new QImage holds uninitialised memory, so the pixels skipped below would otherwise show
    // garbage.
    result.fill(Qt::transparent);
    for (int y = 0; y < image.nHeight; ++y) {
        const char* row = image.pRows[y];
        int length = static_cast<int>(std::strlen(row));
        for (int x = 0; x < image.nWidth && x < length; ++x) {
            char digit = row[x];
            int index = -1;
            if (digit >= '0' && digit <= '9')
                index = digit - '0';
            else if (digit >= 'A' && digit <= 'F')
                index = digit - 'A' + 10;
            // Any character but 0-9 and upper-case A-F stays transparent; 'C' gives index 12,
            // opaque blue.
            if (index >= 0)
                result.setPixel(x, y, kPalette[index]);
        }
    }
    return result;
}

int qtKeyFromVirtualKey(UINT nVirtKey)
{
    // Letters and digits have the same codes on both sides, their upper-case ASCII values.
    if ((nVirtKey >= 'A' && nVirtKey <= 'Z') || (nVirtKey >= '0' && nVirtKey <= '9'))
        return static_cast<int>(nVirtKey);
    if (nVirtKey >= VK_F1 && nVirtKey < VK_F1 + 24)
        return Qt::Key_F1 + static_cast<int>(nVirtKey - VK_F1);
    for (const KeyPair& pair : kNamedKeys) {
        if (pair.virtualKey == nVirtKey)
            return pair.qtKey;
    }
    return 0;
}

UINT virtualKeyFromQtKey(int key)
{
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<UINT>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
    // Keypad Enter and Shift+Tab have Qt keys of their own; they fold into VK_RETURN and VK_TAB,
    // so converting back gives Key_Return and Key_Tab.
    if (key == Qt::Key_Enter)
        return VK_RETURN;
    if (key == Qt::Key_Backtab)
        return VK_TAB;
    for (const KeyPair& pair : kNamedKeys) {
        if (pair.qtKey == key)
            return pair.virtualKey;
    }
    return 0;
}

QImage iconImage(UINT nID, int nSize)
{
    const ICON_RESOURCE* resource = AfxFindIcon(nID);
    if (!resource)
        return {};
    // An image drawn at exactly this size wins over the scalable one; no drawn image is ever
    // resized here.
    for (int i = 0; i < resource->nCount; ++i) {
        if (resource->pImages[i].nWidth == nSize && resource->pImages[i].nHeight == nSize)
            return imageFromRows(resource->pImages[i]);
    }
    if (!resource->lpszScalable)
        return {};
    // The QByteArray makes the renderer parse the text as SVG content; a QString would be taken as
    // a file name.
    QSvgRenderer renderer(QByteArray(resource->lpszScalable));
    if (!renderer.isValid())
        return {};
    QImage image(nSize, nSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

QIcon iconFromResource(UINT nID)
{
    // The sizes a desktop asks for; the toolkit picks the one that fits the
    // screen's scale (a 32-pixel icon on a screen scaled by 2 takes the 64).
    constexpr int kSizes[] = { 16, 32, 48, 64, 128, 256 };
    QIcon icon;
    for (int size : kSizes) {
        QImage image = iconImage(nID, size);
        // Sizes without an image are skipped, so an unknown id ends as a null icon.
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace afx
