// The floor of the quit benchmark: the least a Qt program does between the answer to a quit
// question and its exit. A full-screen window titled "floor"; Escape asks
// "終了しますが宜しいですか?" under "終了確認" with the same buttons as the program, and はい ends
// the event loop and the process.
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace {

class Floor : public QWidget {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Escape) return;
        QMessageBox box(QMessageBox::Question, "終了確認", "終了しますが宜しいですか?",
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        if (box.exec() == QMessageBox::Yes) QApplication::quit();
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Floor floor;
    floor.setWindowTitle("floor");
    floor.showFullScreen();
    return app.exec();
}
