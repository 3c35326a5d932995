// The scene-graph node: tree of retained children ordered by z-order then order of arrival,
// position/anchor/scale/rotation transforms, tags, visibility, the running state with the
// engine's enter and exit callbacks, actions and scheduled selectors.
#pragma once

#include <string>
#include <vector>

#include "platform/cocos2d/CCGeometry.h"
#include "platform/cocos2d/CCObject.h"

// The engine's create() for a class with a default constructor and init(): a new instance,
// initialised and autoreleased, or null (and freed) when init() fails.
#define CREATE_FUNC(__TYPE__)              \
    static __TYPE__* create() {            \
        __TYPE__* object = new __TYPE__(); \
        if (object->init()) {              \
            object->autorelease();         \
            return object;                 \
        }                                  \
        object->release();                 \
        return nullptr;                    \
    }

namespace cocos2d {

class CCAction;
class CCActionManager;
class CCScheduler;
class CCTouch;

// tag_ starts at this value, so a node never given a tag reports -1 from getTag().
constexpr int kCCNodeTagInvalid = -1;

class CCNode : public CCObject {
public:
    CCNode();
    ~CCNode() override;
    static CCNode* create();
    virtual bool init();

    // Tree.
    virtual void addChild(CCNode* child);
    virtual void addChild(CCNode* child, int zOrder);
    // This is the overload that CCRGBAImpl overrides: the override calls it, then checks the
    // child's getParent() to learn whether the child was attached before cascading colour and
    // opacity into it.
    virtual void addChild(CCNode* child, int zOrder, int tag);
    virtual void removeChild(CCNode* child);
    virtual void removeChild(CCNode* child, bool cleanup);
    virtual void removeChildByTag(int tag);
    virtual void removeChildByTag(int tag, bool cleanup);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    virtual void reorderChild(CCNode* child, int zOrder);
    CCNode* getChildByTag(int tag);
    // Children in drawing order once sorted (z-order, then order of arrival).
    const std::vector<CCNode*>& getChildren();
    // Counts children_ as stored, sorted or not; the size_t is narrowed to unsigned int.
    unsigned int getChildrenCount() const { return static_cast<unsigned int>(children_.size()); }
    CCNode* getParent() const { return parent_; }
    // Only stores the pointer; no children_ list, of this node or of the parent, is touched.
    virtual void setParent(CCNode* parent) { parent_ = parent; }
    void sortAllChildren();

    // Properties.
    virtual void setTag(int tag) { tag_ = tag; }
    virtual int getTag() const { return tag_; }
    virtual void setZOrder(int zOrder);
    virtual int getZOrder() const { return zOrder_; }
    virtual void setVisible(bool visible) { visible_ = visible; }
    virtual bool isVisible() const { return visible_; }
    virtual void setPosition(const CCPoint& position);
    void setPosition(float x, float y) { setPosition(CCPoint(x, y)); }
    virtual const CCPoint& getPosition() const { return position_; }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    // Builds the point from the current other coordinate and goes through the virtual
    // setPosition(const CCPoint&), so a subclass overriding that one also sees X-only, Y-only and
    // (x, y) changes; e.g. at (10, 20), setPositionX(5) passes (5, 20).
    void setPositionX(float x) { setPosition(CCPoint(x, position_.y)); }
    void setPositionY(float y) { setPosition(CCPoint(position_.x, y)); }
    virtual void setAnchorPoint(const CCPoint& anchor);
    virtual const CCPoint& getAnchorPoint() const { return anchorPoint_; }
    const CCPoint& getAnchorPointInPoints() const { return anchorPointInPoints_; }
    virtual void setContentSize(const CCSize& size);
    virtual const CCSize& getContentSize() const { return contentSize_; }
    virtual void setScale(float scale);
    // Returns scaleX_ only, the same value as getScaleX(), so it says nothing about scaleY_ when
    // the two differ.
    virtual float getScale() const { return scaleX_; }
    virtual void setScaleX(float scale);
    virtual float getScaleX() const { return scaleX_; }
    virtual void setScaleY(float scale);
    virtual float getScaleY() const { return scaleY_; }
    virtual void setRotation(float degrees);
    virtual float getRotation() const { return rotation_; }
    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const { return ignoreAnchorPoint_; }
    virtual void setUserData(void* data) { userData_ = data; }
    virtual void* getUserData() const { return userData_; }
    virtual void setUserObject(CCObject* object);
    virtual CCObject* getUserObject() const { return userObject_; }
    // Breaks ties between siblings of equal z-order in the drawing order described for
    // getChildren().
    unsigned int getOrderOfArrival() const { return orderOfArrival_; }

    // Running state and the engine's callbacks.
    virtual bool isRunning() const { return running_; }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    // Stops actions and unschedules selectors of this node and its subtree.
    virtual void cleanup();

    // Drawing: visit() applies the node's transform, visits children below zero, draws this
    // node, then the other children.
    virtual void visit();
    // Empty by default, so a plain CCNode draws nothing itself and only places and visits its
    // children; drawable subclasses override it.
    virtual void draw() {}
    void transform();

    // Geometry.
    CCRect boundingBox();
    virtual CCAffineTransform nodeToParentTransform();
    CCAffineTransform parentToNodeTransform();
    CCAffineTransform nodeToWorldTransform();
    CCAffineTransform worldToNodeTransform();
    CCPoint convertToNodeSpace(const CCPoint& worldPoint);
    CCPoint convertToWorldSpace(const CCPoint& nodePoint);
    CCPoint convertToNodeSpaceAR(const CCPoint& worldPoint);
    CCPoint convertToWorldSpaceAR(const CCPoint& nodePoint);
    CCPoint convertTouchToNodeSpace(CCTouch* touch);
    CCPoint convertTouchToNodeSpaceAR(CCTouch* touch);

    // Actions.
    CCAction* runAction(CCAction* action);
    void stopAllActions();
    void stopAction(CCAction* action);
    void stopActionByTag(int tag);
    CCAction* getActionByTag(int tag);
    unsigned int numberOfRunningActions();
    CCActionManager* getActionManager() const { return actionManager_; }

    // Scheduling; a node's callbacks are paused while it is not running.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    void schedule(SEL_SCHEDULE selector);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void scheduleOnce(SEL_SCHEDULE selector, float delay);
    void unschedule(SEL_SCHEDULE selector);
    void unscheduleAllSelectors();
    void resumeSchedulerAndActions();
    void pauseSchedulerAndActions();
    CCScheduler* getScheduler() const { return scheduler_; }

protected:
    void detachChild(CCNode* child, bool cleanup);
    void insertChild(CCNode* child, int zOrder);
    // Copies the children with a reference each, so callbacks may change the tree.
    std::vector<CCNode*> retainedChildren() const;
    static void releaseAll(const std::vector<CCNode*>& nodes);

    std::vector<CCNode*> children_;
    // A plain pointer set by setParent() and read by getParent(); it is null until a parent is
    // set, and the RGBA helpers below receive it as is.
    CCNode* parent_ = nullptr;
    int tag_ = kCCNodeTagInvalid;
    int zOrder_ = 0;
    unsigned int orderOfArrival_ = 0;
    bool reorderDirty_ = false;
    bool visible_ = true;
    bool running_ = false;
    bool ignoreAnchorPoint_ = false;
    CCPoint position_;
    CCPoint anchorPoint_;
    CCPoint anchorPointInPoints_;
    CCSize contentSize_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    float rotation_ = 0.0f;
    // Opaque to the node: the inline accessors store it and return it untouched.
    void* userData_ = nullptr;
    CCObject* userObject_ = nullptr;
    CCScheduler* scheduler_;
    CCActionManager* actionManager_;
};

// Colour and opacity of a drawable node.
class CCRGBAProtocol {
public:
    // Virtual so that an implementation can be deleted through a CCRGBAProtocol pointer.
    virtual ~CCRGBAProtocol() = default;
    virtual void setColor(const ccColor3B& color) = 0;
    virtual const ccColor3B& getColor() = 0;
    // getColor and getOpacity return the values a caller set; the displayed ones are what the
    // update methods last computed from a parent's displayed values, or the set values themselves.
    virtual const ccColor3B& getDisplayedColor() = 0;
    virtual GLubyte getDisplayedOpacity() = 0;
    virtual GLubyte getOpacity() = 0;
    virtual void setOpacity(GLubyte opacity) = 0;
    // No-op defaults: an implementation that does not override them keeps reporting false, as
    // CCRGBAImpl does.
    virtual void setOpacityModifyRGB(bool) {}
    virtual bool isOpacityModifyRGB() { return false; }
    virtual bool isCascadeColorEnabled() = 0;
    virtual void setCascadeColorEnabled(bool enabled) = 0;
    virtual void updateDisplayedColor(const ccColor3B& parentColor) = 0;
    virtual bool isCascadeOpacityEnabled() = 0;
    virtual void setCascadeOpacityEnabled(bool enabled) = 0;
    virtual void updateDisplayedOpacity(GLubyte parentOpacity) = 0;
};

// Shared colour/opacity propagation used by every class that implements CCRGBAProtocol.
void ccPropagateDisplayedColor(CCNode* node, const ccColor3B& color);
// CCRGBAImpl calls the propagate functions only when its cascade flag is on, passing the node's
// freshly computed displayed value.
void ccPropagateDisplayedOpacity(CCNode* node, GLubyte opacity);
// CCRGBAImpl passes getParent() unchanged, so these receive null for a node without a parent.
GLubyte ccParentDisplayedOpacity(CCNode* parent);
ccColor3B ccParentDisplayedColor(CCNode* parent);
// Called by CCRGBAImpl::addChild only after the child is attached, with this node's cascade flags
// and displayed values.
void ccApplyCascadeToChild(CCNode* child, bool cascadeColor, const ccColor3B& color,
                           bool cascadeOpacity, GLubyte opacity);

// Colour and opacity on top of a node class; with cascading on, children show the product of
// their own and this node's values. CCNodeRGBA and CCLayerRGBA are this over CCNode and CCLayer.
template <typename Base>
class CCRGBAImpl : public Base, public CCRGBAProtocol {
public:
    // Sets both the real and the displayed colour. With cascading off, the displayed colour stays
    // equal to the real one and no child is told; with it on, the parent's displayed colour is
    // multiplied in and the result spreads to the children.
    void setColor(const ccColor3B& color) override {
        realColor_ = displayedColor_ = color;
        // this-> is needed because getParent() is a member of the dependent base Base, which
        // unqualified lookup inside a template does not search.
        if (cascadeColor_) updateDisplayedColor(ccParentDisplayedColor(this->getParent()));
    }
    const ccColor3B& getColor() override { return realColor_; }
    const ccColor3B& getDisplayedColor() override { return displayedColor_; }
    GLubyte getDisplayedOpacity() override { return displayedOpacity_; }
    GLubyte getOpacity() override { return realOpacity_; }
    void setOpacity(GLubyte opacity) override {
        realOpacity_ = displayedOpacity_ = opacity;
        if (cascadeOpacity_) updateDisplayedOpacity(ccParentDisplayedOpacity(this->getParent()));
    }
    bool isCascadeColorEnabled() override { return cascadeColor_; }
    void setCascadeColorEnabled(bool enabled) override { cascadeColor_ = enabled; }
    // Runs whether or not cascading is on for this node, using the parent value it is given; only
    // the onward propagation depends on cascadeColor_.
    void updateDisplayedColor(const ccColor3B& parentColor) override {
        // Integer multiply, then divide, per channel: real 200 under parent 128 gives 200 * 128 /
        // 255 = 100, and a parent of 255 leaves the channel unchanged; the product is at most
        // 65025, so int arithmetic does not overflow.
        displayedColor_.r = static_cast<GLubyte>(realColor_.r * parentColor.r / 255);
        displayedColor_.g = static_cast<GLubyte>(realColor_.g * parentColor.g / 255);
        displayedColor_.b = static_cast<GLubyte>(realColor_.b * parentColor.b / 255);
        if (cascadeColor_) ccPropagateDisplayedColor(this, displayedColor_);
    }
    bool isCascadeOpacityEnabled() override { return cascadeOpacity_; }
    void setCascadeOpacityEnabled(bool enabled) override { cascadeOpacity_ = enabled; }
    void updateDisplayedOpacity(GLubyte parentOpacity) override {
        // Same scaling as colour: real 128 under parent 128 gives 16384 / 255 = 64, and two 255s
        // give 255.
        displayedOpacity_ = static_cast<GLubyte>(realOpacity_ * parentOpacity / 255);
        if (cascadeOpacity_) ccPropagateDisplayedOpacity(this, displayedOpacity_);
    }
    using Base::addChild;
    // Only the three-argument form is overridden; the using-declaration above keeps the other
    // addChild overloads of Base visible, since declaring this one would otherwise hide them.
    void addChild(CCNode* child, int zOrder, int tag) override {
        Base::addChild(child, zOrder, tag);
        // Skips the cascade when the child is null or Base::addChild did not attach it to this
        // node.
        if (child && child->getParent() == this)
            ccApplyCascadeToChild(child, cascadeColor_, displayedColor_, cascadeOpacity_,
                                  displayedOpacity_);
    }

protected:
    // Colour and opacity start white and fully opaque, both real and displayed, with cascading
    // off, so a new node shows exactly its own values until cascading is enabled.
    ccColor3B realColor_{255, 255, 255};
    ccColor3B displayedColor_{255, 255, 255};
    GLubyte realOpacity_ = 255;
    GLubyte displayedOpacity_ = 255;
    bool cascadeColor_ = false;
    bool cascadeOpacity_ = false;
};

// CCNode with colour and opacity; it adds no members beyond CCRGBAImpl.
class CCNodeRGBA : public CCRGBAImpl<CCNode> {};

// Text of a label.
class CCLabelProtocol {
public:
    virtual ~CCLabelProtocol() = default;
    virtual void setString(const char* text) = 0;
    virtual const char* getString() = 0;
};

}  // namespace cocos2d
