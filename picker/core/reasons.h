/*
 * Gives the reasons one fixed spelling as inline constants, so sources that include them share a
 * single definition. The side channels pass kBackendRefused and kUndoLeavesReplace to the capture,
 * while their tests spell those two texts out literally, so a rewording has to be made in both
 * places.
 */
#pragma once

namespace picker::reason {

// Why a capture ended, as the plug-in reads it in "capture_closed" and "cancel".
inline constexpr const char* kCaptured = "captured";
inline constexpr const char* kHostExited = "宿主已退出";
inline constexpr const char* kControlUnavailable = "控制连接不可用";
inline constexpr const char* kTrustLost = "辅助功能权限已关闭";
inline constexpr const char* kWindowSwitched = "已切换窗口";
inline constexpr const char* kApplicationSwitched = "已切换应用";
inline constexpr const char* kNotArmed = "材质系统尚未就绪";
inline constexpr const char* kTimedOut = "等待吸取超时";
inline constexpr const char* kWindowChanged = "窗口已变化";
inline constexpr const char* kRejected = "当前编辑或画面不能拾取";
inline constexpr const char* kSizeMismatch = "画面尺寸不匹配";
inline constexpr const char* kRectUnverified = "D5 渲染画面范围尚未核对";
inline constexpr const char* kClickOutside = "点击处不在 D5 渲染画面内";
inline constexpr const char* kClickCovered = "点击处被其他窗口遮挡";
inline constexpr const char* kCancelled = "已取消";
inline constexpr const char* kKeyPressed = "键盘操作恢复导航";
inline constexpr const char* kRightClickReplace = "右键取消替换";
inline constexpr const char* kUndoLeavesReplace = "撤销前退出替换";
inline constexpr const char* kBackendRefused = "后台拒绝本次吸取";

}  // namespace picker::reason
