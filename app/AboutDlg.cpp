/*
 * Builds the About box from the dialog template kDialogAbout through Dialog.
 */
#include "app/AboutDlg.h"

#include "res/ResourceIds.h"

namespace kelvara {

CAboutDlg::CAboutDlg(QWidget* parent) : Dialog(kDialogAbout, parent) {}

}  // namespace kelvara
