/*
 * Runs Qt's own font dialog on a font kept as text, the form that QFont's toString writes and
 * fromString reads. The constructor parses the given description and writes it out again, so
 * m_strFont holds a complete description even before a choice. DoModal opens on that font and
 * replaces the text only on acceptance; the getters parse it anew at each call.
 */
#include "framework/FontDialog.h"

#include "framework/private/qt/Convert.h"
#include "framework/private/qt/Modal.h"

#include <QFontDatabase>
#include <QFontDialog>

namespace {

QFont FontFrom(const CString& description)
{
    QFont font;
    // An empty description and one Qt can't parse end alike, in the system's fixed font.
    if (description.IsEmpty() || !font.fromString(afx::toQString(description)))
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    return font;
}

class FontDialogPeer : public afx::StandardDialogWindow<QFontDialog> {
public:
    FontDialogPeer(QWidget* owner, const QFont& initial)
        : StandardDialogWindow(initial, owner)
    {
        setOption(QFontDialog::DontUseNativeDialog);
        setWindowTitle(QStringLiteral("Font"));
        setWindowModality(Qt::WindowModal);
    }

    bool chooseFont(const QString& family, int points) override
    {
        QFont font(family, points);
        setCurrentFont(font);
        accept();
        return result() == QDialog::Accepted;
    }
};

} // namespace

IMPLEMENT_DYNAMIC(CFontDialog, CDialog)

CFontDialog::CFontDialog(LPCTSTR lpszFontDescription, CWnd* pParentWnd)
    : CDialog(0, pParentWnd)
    , m_strFont(afx::fromQString(FontFrom(CString(lpszFontDescription)).toString()))
{
}

CFontDialog::~CFontDialog() = default;

int CFontDialog::DoModal()
{
    FontDialogPeer dialog(afx::ModalOwner(m_pParentWnd), FontFrom(m_strFont));
    int result;
    {
        afx::ModalScope scope(dialog);
        result = dialog.exec();
    }
    if (result != QDialog::Accepted)
        return IDCANCEL;
    m_strFont = afx::fromQString(dialog.selectedFont().toString());
    return IDOK;
}

CString CFontDialog::GetFaceName() const
{
    return afx::fromQString(FontFrom(m_strFont).family());
}

int CFontDialog::GetSize() const
{
    // Half a unit is added before the cut to int, so 10.5 points give 105.5 and then 105.
    return static_cast<int>(FontFrom(m_strFont).pointSizeF() * 10 + 0.5);
}
