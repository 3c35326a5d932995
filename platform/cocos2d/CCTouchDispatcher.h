// Touches and the input dispatchers of the director: touches (targeted delegates that claim a
// touch and standard delegates that see every touch), the keypad (back and menu keys) and the
// keyboard (Windows virtual-key codes). Delegates may be added or removed while an event is
// being dispatched; a removed delegate gets no further calls.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/cocos2d/CCGeometry.h"
#include "platform/cocos2d/CCObject.h"

namespace cocos2d {

class CCTouch : public CCObject {
public:
    // Location in GL (design) coordinates, origin at the bottom left.
    CCPoint getLocation() const;
    CCPoint getPreviousLocation() const;
    CCPoint getStartLocation() const;
    CCPoint getDelta() const;
    // Location in view coordinates, origin at the top left.
    CCPoint getLocationInView() const { return point_; }
    CCPoint getPreviousLocationInView() const { return prevPoint_; }
    CCPoint getStartLocationInView() const { return startPoint_; }
    void setTouchInfo(int id, float x, float y);
    int getID() const { return id_; }

private:
    int id_ = 0;
    bool startPointCaptured_ = false;
    CCPoint startPoint_;
    CCPoint point_;
    CCPoint prevPoint_;
};

class CCEvent : public CCObject {};

// An ordered set of engine objects (touches), retained while held.
class CCSet : public CCObject {
public:
    ~CCSet() override;
    void addObject(CCObject* object);
    void removeObject(CCObject* object);
    bool containsObject(CCObject* object) const;
    int count() const { return static_cast<int>(objects_.size()); }
    CCObject* anyObject() const { return objects_.empty() ? nullptr : objects_.front(); }
    std::vector<CCObject*>::const_iterator begin() const { return objects_.begin(); }
    std::vector<CCObject*>::const_iterator end() const { return objects_.end(); }

private:
    std::vector<CCObject*> objects_;
};

// Delegates take themselves out of the director's dispatchers when destroyed, so a dispatcher
// never calls a freed delegate.
class CCTouchDelegate {
public:
    virtual ~CCTouchDelegate();
    virtual bool ccTouchBegan(CCTouch* touch, CCEvent* event) {
        (void)touch, (void)event;
        return false;
    }
    virtual void ccTouchMoved(CCTouch* touch, CCEvent* event) { (void)touch, (void)event; }
    virtual void ccTouchEnded(CCTouch* touch, CCEvent* event) { (void)touch, (void)event; }
    virtual void ccTouchCancelled(CCTouch* touch, CCEvent* event) { (void)touch, (void)event; }
    virtual void ccTouchesBegan(CCSet* touches, CCEvent* event) { (void)touches, (void)event; }
    virtual void ccTouchesMoved(CCSet* touches, CCEvent* event) { (void)touches, (void)event; }
    virtual void ccTouchesEnded(CCSet* touches, CCEvent* event) { (void)touches, (void)event; }
    virtual void ccTouchesCancelled(CCSet* touches, CCEvent* event) { (void)touches, (void)event; }
};

enum { CCTOUCHBEGAN, CCTOUCHMOVED, CCTOUCHENDED, CCTOUCHCANCELLED, ccTouchMax };
constexpr int kCCMenuHandlerPriority = -128;

class CCTouchDispatcher : public CCObject {
public:
    ~CCTouchDispatcher() override;
    bool isDispatchEvents() const { return dispatchEvents_; }
    void setDispatchEvents(bool dispatch) { dispatchEvents_ = dispatch; }
    void addStandardDelegate(CCTouchDelegate* delegate, int priority);
    void addTargetedDelegate(CCTouchDelegate* delegate, int priority, bool swallowsTouches);
    void removeDelegate(CCTouchDelegate* delegate);
    void removeAllDelegates();
    void setPriority(int priority, CCTouchDelegate* delegate);
    bool hasDelegate(CCTouchDelegate* delegate) const;
    // Delivers one phase of the given touches: targeted delegates first (lowest priority value
    // first), then standard delegates with the touches nobody swallowed.
    void touches(CCSet* touches, CCEvent* event, unsigned int index);
    void touchesBegan(CCSet* touches, CCEvent* event) {
        this->touches(touches, event, CCTOUCHBEGAN);
    }
    void touchesMoved(CCSet* touches, CCEvent* event) {
        this->touches(touches, event, CCTOUCHMOVED);
    }
    void touchesEnded(CCSet* touches, CCEvent* event) {
        this->touches(touches, event, CCTOUCHENDED);
    }
    void touchesCancelled(CCSet* touches, CCEvent* event) {
        this->touches(touches, event, CCTOUCHCANCELLED);
    }

private:
    struct Handler {
        CCTouchDelegate* delegate;
        int priority;
        bool targeted;
        bool swallows;
        unsigned long order;
        std::set<CCTouch*> claimed;
    };
    Handler* find(CCTouchDelegate* delegate);
    std::vector<Handler> handlers_;
    unsigned long nextOrder_ = 0;
    bool dispatchEvents_ = true;
};

enum ccKeypadMSGType { kTypeBackClicked = 1, kTypeMenuClicked };

class CCKeypadDelegate {
public:
    virtual ~CCKeypadDelegate();
    virtual void keyBackClicked() {}
    virtual void keyMenuClicked() {}
};

class CCKeypadDispatcher : public CCObject {
public:
    void addDelegate(CCKeypadDelegate* delegate);
    void removeDelegate(CCKeypadDelegate* delegate);
    bool dispatchKeypadMSG(ccKeypadMSGType message);

private:
    std::vector<CCKeypadDelegate*> delegates_;
};

// Keyboard delegates receive Windows virtual-key codes; keyChar receives the UTF-16 code
// units of typed text (the WM_CHAR values).
class CCKeyboardDelegate {
public:
    virtual ~CCKeyboardDelegate();
    virtual void keyDown(int keyCode) { (void)keyCode; }
    virtual void keyUp(int keyCode) { (void)keyCode; }
    virtual void keyChar(unsigned int character) { (void)character; }
};

class CCKeyboardDispatcher : public CCObject {
public:
    void addDelegate(CCKeyboardDelegate* delegate);
    void removeDelegate(CCKeyboardDelegate* delegate);
    bool hasDelegate(CCKeyboardDelegate* delegate) const;
    // keyDown true for a press, false for a release; flags are passed as 0.
    bool dispatchKeyboardMSG(int keyCode, bool keyDown, int flags);
    bool dispatchCharMSG(unsigned int character);

private:
    std::vector<CCKeyboardDelegate*> delegates_;
};

}  // namespace cocos2d
