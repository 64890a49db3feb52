// The about box: name and version, a summary of the host gathered when the box is first shown, and a
// panel of credits that scrolls up one pixel every 100 ms, restarting from the bottom at each showing.
// Address labels open in the desktop's browser or mail program.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;

namespace zelvo {

class TfrmAbout : public QDialog {
 public:
  explicit TfrmAbout(QWidget* parent = nullptr);

  // One step of the credits: up one pixel, or back to the bottom once it has gone past the top.
  void Timer1Timer();
  int CreditsTop() const;

  QLabel* lblName;
  QLabel* lblVersion;
  QLabel* lblSystem;
  QWidget* credits;  // the scrolling box inside its 290x184 frame
  QTimer timer1;
  bool systemRead = false;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int result) override;
};

}  // namespace zelvo
