// The command palette is not built yet; the root already owns its open state.
export function CommandPalette(_props: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return null;
}
