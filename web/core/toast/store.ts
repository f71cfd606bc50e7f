import { create } from "zustand";

export type ToastVariant = "info" | "success" | "warning" | "error";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: string;
  createdAt: number;
  /** Milliseconds before it removes itself; 0 stays until dismissed. */
  duration: number;
  title: string;
  description?: string;
  variant: ToastVariant;
  action?: ToastAction;
}

export interface ToastInput {
  title: string;
  description?: string;
  variant: ToastVariant;
  duration?: number;
  action?: ToastAction;
}

interface ToastState {
  toasts: Toast[];
  push(input: ToastInput): string;
  dismiss(id: string): void;
}

export const DEFAULT_TOAST_DURATION = 4000;

function toastId(now: number): string {
  let suffix = "";
  for (let i = 0; i < 4; i++) suffix += Math.floor(Math.random() * 36).toString(36);
  return `tst_${now}_${suffix}`;
}

let shown: (record: Toast) => void = () => undefined;

/** What the user was told goes to crash reporting too: the app layer hands the reporter in. */
export function onToastShown(listener: (record: Toast) => void): void {
  shown = listener;
}

export const useToastStore = create<ToastState>()((set, get) => ({
  toasts: [],
  push(input) {
    const now = Date.now();
    let id = toastId(now);
    while (get().toasts.some((t) => t.id === id)) id = toastId(now);
    const record: Toast = {
      id,
      createdAt: now,
      duration: input.duration ?? DEFAULT_TOAST_DURATION,
      title: input.title,
      variant: input.variant,
      ...(input.description !== undefined ? { description: input.description } : {}),
      ...(input.action !== undefined ? { action: input.action } : {}),
    };
    set((state) => ({ toasts: [...state.toasts, record] }));
    if (record.variant === "error" || record.variant === "warning") {
      try {
        shown(record);
      } catch {
        // A failed report never stops the toast.
      }
    }
    if (record.duration > 0) setTimeout(() => get().dismiss(id), record.duration);
    return id;
  },
  dismiss(id) {
    if (!get().toasts.some((t) => t.id === id)) return;
    set((state) => ({ toasts: state.toasts.filter((t) => t.id !== id) }));
  },
}));

const pushVariant = (variant: ToastVariant) => (title: string, description?: string) =>
  useToastStore.getState().push(description === undefined ? { title, variant } : { title, description, variant });

/** Short feedback to the user, 4 seconds, no action. Each member answers the toast's id. */
export const toast = {
  info: pushVariant("info"),
  success: pushVariant("success"),
  warning: pushVariant("warning"),
  error: pushVariant("error"),
};
