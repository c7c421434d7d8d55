// Aims: the "AAC/MP4 Hints" dialog: why AAC/MP4 output may be missing and where to put the
// encoders, with links that open a web search and the two folders. Frees itself when closed.
// User-interface thread only.
#pragma once

#include <QDialog>

class QLabel;

namespace velmora {

class TFormAACHint : public QDialog {
    Q_OBJECT
public:
    explicit TFormAACHint(QWidget *owner);

    // The four links, in order: search for the encoder program, open its folder, the add-on's
    // download page, open the add-on's folder.
    QLabel *Links[4] = {};
    // What each link opens.
    static QString LinkTarget(int index);
};

} // namespace velmora
