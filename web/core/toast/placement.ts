// Where the toast stack goes while a dialog is open: never on the dialog's
// header (its title, its close button) nor its footer (its actions).

export interface Box {
  top: number;
  left: number;
  width: number;
  height: number;
}

export const TOAST_GAP_PX = 8;
/** The least room kept between the stack and the window's top edge. */
export const TOAST_EDGE_PX = 8;

/**
 * The stack's top-left corner, centred on the dialog: above it when the room
 * there takes the whole stack, else just under the dialog's header, over its body.
 */
export function toastPlacementOverDialog(dialog: Box, header: Box, stack: { width: number; height: number }): { top: number; left: number } {
  const left = dialog.left + (dialog.width - stack.width) / 2;
  const above = dialog.top - TOAST_GAP_PX - stack.height;
  if (above >= TOAST_EDGE_PX) return { top: above, left };
  return { top: header.top + header.height + TOAST_GAP_PX, left };
}
