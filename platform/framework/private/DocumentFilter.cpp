/*
 * Builds a filter string of name and pattern pairs separated by bars; a template lacking either
 * its filter name or its extension adds no pair.
 */
#include "framework/private/DocumentFilter.h"

#include "framework/DocTemplate.h"

CString AfxDocumentFilter(const CDocTemplate* pTemplate)
{
    CString filter;
    CString name, extension;
    if (pTemplate && pTemplate->GetDocString(name, CDocTemplate::filterName) && !name.IsEmpty()
        && pTemplate->GetDocString(extension, CDocTemplate::filterExt) && !extension.IsEmpty())
        filter = name + "|*" + extension + "|";
    return filter + "All Files (*.*)|*.*||";
}
