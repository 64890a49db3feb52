#include "frontend/Resources.h"
#include "frontend/UAbout.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include "frontend/SystemSummary.h"

namespace zelvo {

namespace {

constexpr int CreditsHeight = 184;

struct Credit {
  const char* text;
  const char* address;  // opened on a click; nullptr: a plain line
};
constexpr Credit Credits[] = {
    {"Zelvo", nullptr},
    {"A ZX Spectrum emulator for Linux", nullptr},
    {"", nullptr},
    {"Machines: 48K, 128K, +2, +2A, +3,", nullptr},
    {"Pentagon 128K, Scorpion 256K", nullptr},
    {"", nullptr},
    {"Written with C++20, Qt 6, SDL2", nullptr},
    {"and SimpleIni", nullptr},
    {"", nullptr},
    {"Project pages", nullptr},
    {"https://zelvo.example.org/", "https://zelvo.example.org/"},
    {"", nullptr},
    {"Reports and patches", nullptr},
    {"zelvo@example.org", "mailto:zelvo@example.org"},
    {"", nullptr},
    {"ROM images belong to their owners", nullptr},
    {"and are not part of Zelvo.", nullptr},
};

}  // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  InitFrontendResources();
  setWindowTitle("About");
  setFixedSize(569, 230);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  auto* top = new QFrame(this);
  top->setGeometry(0, 0, 569, 193);

  auto* picture = new QLabel(top);
  picture->setGeometry(12, 12, 48, 48);
  picture->setPixmap(QIcon(":/zelvo/zelvo.svg").pixmap(48, 48));

  lblName = new QLabel("Zelvo 2", top);
  QFont nameFont("Tahoma");
  nameFont.setBold(true);
  nameFont.setPixelSize(13);
  lblName->setFont(nameFont);
  lblName->setGeometry(72, 12, 190, 20);
  lblVersion = new QLabel("Version 0.5.0", top);
  lblVersion->setGeometry(72, 34, 190, 16);
  auto* running = new QLabel("Running on:", top);
  running->setGeometry(12, 64, 70, 16);
  lblSystem = new QLabel("OS", top);
  lblSystem->setGeometry(84, 64, 180, 124);
  lblSystem->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblSystem->setWordWrap(true);

  auto* frame = new QFrame(top);
  frame->setGeometry(269, 4, 290, CreditsHeight);
  credits = new QWidget(frame);
  int y = 0;
  for (const Credit& c : Credits) {
    auto* label = new QLabel(credits);
    if (c.address) {
      label->setText(QString("<a href=\"%1\">%2</a>").arg(c.address, c.text));
      label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
      // A failing open action is ignored: there is nothing the emulator could do about it.
      connect(label, &QLabel::linkActivated, label, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    } else {
      label->setText(c.text);
    }
    label->setAlignment(Qt::AlignHCenter);
    label->setGeometry(0, y, 290, 16);
    y += 16;
  }
  credits->setGeometry(0, CreditsHeight, 290, CreditsHeight);

  auto* bevel = new QFrame(this);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  bevel->setGeometry(0, 193, 569, 2);
  auto* btnOK = new QPushButton("OK", this);
  btnOK->setDefault(true);
  btnOK->setGeometry(247, 199, 75, 25);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  timer1.setInterval(100);
  connect(&timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TfrmAbout::Timer1Timer() {
  const int top = credits->y();
  credits->move(0, top < -(CreditsHeight - 1) ? CreditsHeight : top - 1);
}

int TfrmAbout::CreditsTop() const { return credits->y(); }

void TfrmAbout::showEvent(QShowEvent* e) {
  if (!systemRead) {
    lblSystem->setText(QString::fromStdString(ReadSystemSummary()));
    systemRead = true;
  }
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  credits->move(0, CreditsHeight);
  timer1.start();
  QDialog::showEvent(e);
}

void TfrmAbout::done(int result) {
  timer1.stop();
  QDialog::done(result);
}

}  // namespace zelvo
