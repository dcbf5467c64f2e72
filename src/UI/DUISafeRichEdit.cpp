#include "DUISafeRichEdit.h"

DUISafeRichEdit::DUISafeRichEdit() = default;
DUISafeRichEdit::~DUISafeRichEdit() = default;
