// The mirrored-screen resolution chooser: a three-step vertical slider
// (1 recommended 960x540, 2 1280x720, 3 1920x1080) with Apply and Cancel.
// Nothing is stored before Apply, which stores "1".."3" as text.
#pragma once

#include <QDialog>
#include <QSlider>

class QLabel;
class ZRButton;

// The slider drawn in the settings skin: a slim grey bar and the handle image.
class ResolutionSlider : public QSlider {
    Q_OBJECT
public:
    explicit ResolutionSlider(QWidget* parent = nullptr);
    // The bar: 5 x 84 at 6 points into the groove, radius 4.5.
    QRectF barRect() const;
    // The handle image at the slider's step along the bar.
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class ResolutionWindowController : public QDialog {
    Q_OBJECT
public:
    explicit ResolutionWindowController(QWidget* settingsWindow = nullptr);

    ResolutionSlider* sliderResolution() const { return m_slider; }
    QLabel* firstResolution() const { return m_labels[0]; }
    QLabel* secondResolution() const { return m_labels[1]; }
    QLabel* thirdResolution() const { return m_labels[2]; }
    ZRButton* btnApply() const { return m_btnApply; }
    ZRButton* btnCancel() const { return m_btnCancel; }
    ZRButton* btnClose() const { return m_btnClose; }
    // The step whose label shows selected (0: none coloured yet).
    int selectedStep() const { return m_selectedStep; }

    // Fades in and shows the stored choice.
    void showWindow();
    void didChangeResolution();
    void didClickBtnApply();
    void didClickBtnCancel();
    void didClickBtnClose();

private:
    void selectFromStoredValue();
    void colourSteps(int step);
    void fadeOutAndClose();

    ResolutionSlider* m_slider;
    QLabel* m_labels[3];
    QLabel* m_titleResolution;
    QLabel* m_highResolution;
    QLabel* m_lowResolution;
    ZRButton* m_btnApply;
    ZRButton* m_btnCancel;
    ZRButton* m_btnClose;
    int m_selectedStep = 0;
    bool m_settingSlider = false;
};
