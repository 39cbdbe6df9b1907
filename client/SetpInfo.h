// The connection progress window's decisions: how its bar advances and which
// look a step takes.
#pragma once

#include <string_view>

inline constexpr unsigned StepTimerIntervalMs = 200;
inline constexpr int StepBarMaximum = 100;

// The bar's animation: every tick adds the step until the position has
// passed the limit.
class StepProgress {
public:
    // Restarts the animation at position.
    void Set(int position, int step, int limit);
    // Moves the position; a running animation goes on from there.
    void SetPosition(int position) { position_ = position; }
    // One timer tick; false (and the animation stopped) once the position is
    // past the limit.
    bool Tick();
    int Position() const { return position_; }
    // What the bar shows: the position held within the bar's range.
    int BarPosition() const;
    bool IsRunning() const { return running_; }

private:
    int position_ = 0;
    int step_ = 0;
    int limit_ = 0;
    bool running_ = false;
};

// The logon step (any letter case) switches the window to its compact look.
bool IsCompactStep(std::string_view stepName);

// Colours of the progress window (0x00BBGGRR).
inline constexpr unsigned long StepBarLineColor = 10105600;  // red 0, green 51, blue 154
inline constexpr unsigned long CompactStepColor = 15658734;  // grey 238

#ifdef _WIN32
#include <memory>
#include <string>

#include "Controls.h"
#include "Wnd.h"

class FormLook;

// The connection progress window, from start-up until the session's shell
// reports that it has started.
class TfrmStepInfo : public Wnd {
public:
    TfrmStepInfo();
    ~TfrmStepInfo() override;

    // Created hidden, without owner.
    bool CreateForm();
    // Where Cancel sends WM_CLOSE: the main form.
    void SetOwnerWindow(HWND owner) { owner_ = owner; }
    void SetHeaderCaption(std::string_view caption);
    void SetCancelCaption(std::string_view caption);
    void SetStatusText(std::string_view text);
    std::string StatusText() const { return stTxtInfo_.GetText(); }
    // The step picture; false when the file cannot be loaded as a bitmap.
    // Without one the panel stays plain white.
    bool LoadStepImage(const std::string& path);

    void SetProgress(int position, int step, int limit);
    void SetBarPosition(int position);
    void ShowStep(std::string_view stepName);
    // Hidden, not destroyed: the main form shows it again for a later step.
    void Close();
    void btnCancelClick();

    int Position() const { return progress_.Position(); }
    // The bar control's own position.
    int BarPosition() const;
    bool IsAnimating() const { return timer_.IsRunning(); }
    bool IsCompact() const { return compact_; }
    bool ShowsStepImage() const { return image1_.IsVisible(); }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnClose() override;

private:
    void Timer1Timer();

    std::unique_ptr<FormLook> look_;
    HWND owner_ = nullptr;
    std::string caption_;
    StepProgress progress_;
    Timer timer_;
    bool compact_ = false;
    HBITMAP stepImage_ = nullptr;
    Label image1_;
    Label image2_;
    Label stTxtInfo_;
    HWND progressBar1_ = nullptr;
    Button btnCancel_;
};
// Child ids, for whoever needs to read the window (tests, automation).
enum StepInfoId { StepInfoStatusId = 201, StepInfoBarId = 202 };
#endif
