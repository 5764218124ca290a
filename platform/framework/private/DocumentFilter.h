#pragma once

// The filter of the framework's open and save dialogs for a kind of
// document: its own, when its document string names one (filter name and
// extension), then every file.

#include "framework/String.h"

class CDocTemplate;

CString AfxDocumentFilter(const CDocTemplate* pTemplate);
