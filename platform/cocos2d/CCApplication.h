// The application class and its loop, the device's screen density, and the engine's audio
// engine end call.
#pragma once

namespace cocos2d {

typedef enum {
    kLanguageEnglish = 0,
    kLanguageChinese,
    kLanguageFrench,
    kLanguageItalian,
    kLanguageGerman,
    kLanguageSpanish,
    kLanguageRussian,
    kLanguageKorean,
    kLanguageJapanese,
    kLanguageHungarian,
    kLanguagePortuguese,
    kLanguageArabic,
} ccLanguageType;

typedef enum {
    kTargetWindows,
    kTargetLinux,
    kTargetMacOS,
    kTargetAndroid,
    kTargetIphone,
    kTargetIpad,
} TargetPlatform;

class CCApplication {
public:
    CCApplication();
    virtual ~CCApplication();
    static CCApplication* sharedApplication();

    // Called once by run(); false ends run() at once.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void setAnimationInterval(double interval);
    virtual ccLanguageType getCurrentLanguage();
    virtual TargetPlatform getTargetPlatform();

    // The application loop: launch, then one director frame per animation interval while
    // dispatching window events, until the view closes (the director's end). Returns 0.
    int run();

private:
    double animationInterval_ = 1.0 / 60;
};

class CCDevice {
public:
    // Screen density in dots per inch (96 when the display does not tell).
    static int getDPI();
};

}  // namespace cocos2d

namespace CocosDenshion {

class SimpleAudioEngine {
public:
    static SimpleAudioEngine* sharedEngine();
    // Releases the shared engine; the game ends it when its window closes.
    static void end();
    static bool isEnded();

private:
    SimpleAudioEngine() = default;
};

}  // namespace CocosDenshion
