/*
 * Runs the Linux application loop, picks the UI language from LANG, reads the screen density
 * through SDL and keeps the shared audio engine. The constructor registers the newest application
 * as the shared one, and the destructor clears that pointer only if it still points at itself.
 * run() launches once, then runs one director frame whenever the animation interval has passed,
 * sleeping briefly between checks and polling window events after each pass. The audio engine is
 * built on the first sharedEngine() call, and end() deletes it and raises the ended flag until
 * sharedEngine() is called again.
 */
#include "platform/cocos2d/CCApplication.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <SDL2/SDL.h>

#include "platform/cocos2d/CCDirector.h"
#include "platform/cocos2d/CCEGLView.h"

namespace cocos2d {

namespace {
CCApplication* sharedApp = nullptr;
}

CCApplication::CCApplication() {
    sharedApp = this;
}

CCApplication::~CCApplication() {
    if (sharedApp == this) sharedApp = nullptr;
}

CCApplication* CCApplication::sharedApplication() {
    return sharedApp;
}

void CCApplication::setAnimationInterval(double interval) {
    // A zero or negative interval is ignored, so the previous value (1/60 s by default) stays.
    if (interval > 0) animationInterval_ = interval;
}

ccLanguageType CCApplication::getCurrentLanguage() {
    const char* lang = std::getenv("LANG");
    if (!lang) return kLanguageEnglish;
    static const struct {
        const char* prefix;
        ccLanguageType language;
    } table[] = {{"zh", kLanguageChinese},    {"fr", kLanguageFrench},   {"it", kLanguageItalian},
                 {"de", kLanguageGerman},     {"es", kLanguageSpanish},  {"ru", kLanguageRussian},
                 {"ko", kLanguageKorean},     {"ja", kLanguageJapanese}, {"hu", kLanguageHungarian},
                 {"pt", kLanguagePortuguese}, {"ar", kLanguageArabic}};
    // Only the first two characters are compared: "fr_FR.UTF-8" matches "fr" and gives French,
    // while "en_US" matches no entry and falls through to English.
    for (const auto& entry : table)
        if (std::strncmp(lang, entry.prefix, 2) == 0) return entry.language;
    return kLanguageEnglish;
}

TargetPlatform CCApplication::getTargetPlatform() {
    return kTargetLinux;
}

int CCApplication::run() {
    if (!applicationDidFinishLaunching()) return 0;
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    while (!view->windowShouldClose()) {
        // The director's interval wins when it is positive; otherwise the application's own
        // interval is used.
        const double interval = CCDirector::sharedDirector()->getAnimationInterval() > 0
                                    ? CCDirector::sharedDirector()->getAnimationInterval()
                                    : animationInterval_;
        const auto now = Clock::now();
        // With a 1/60 s interval (about 0.0167 s), a pass only 0.010 s after the last frame sleeps
        // 0.5 ms and checks again; last becomes now rather than last + interval, so a late frame
        // does not make the next one come sooner.
        if (std::chrono::duration<double>(now - last).count() >= interval) {
            last = now;
            CCDirector::sharedDirector()->mainLoop();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // Checked again because the frame that just ran may have ended the view, and events are
        // polled only while the window stays open.
        if (!view->windowShouldClose()) view->pollEvents();
    }
    return 0;
}

int CCDevice::getDPI() {
    CCEGLView* view = CCEGLView::sharedOpenGLView();
    if (SDL_Window* window = view->getWindow()) {
        float dpi = 0;
        const int display = SDL_GetWindowDisplayIndex(window);
        // Uses the horizontal DPI rounded to the nearest integer (95.6 gives 96); a missing
        // window, an unknown display or a failed or zero reading all fall back to 96.
        if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) == 0 && dpi > 0)
            return static_cast<int>(dpi + 0.5f);
    }
    return 96;
}

}  // namespace cocos2d

namespace CocosDenshion {

namespace {
SimpleAudioEngine* sharedAudio = nullptr;
bool ended = false;
}  // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine() {
    if (!sharedAudio) sharedAudio = new SimpleAudioEngine();
    // Calling sharedEngine() after end() builds a new engine and clears the ended flag.
    ended = false;
    return sharedAudio;
}

void SimpleAudioEngine::end() {
    delete sharedAudio;
    sharedAudio = nullptr;
    ended = true;
}

bool SimpleAudioEngine::isEnded() {
    return ended;
}

}  // namespace CocosDenshion
