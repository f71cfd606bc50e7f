// The overlays of this area. Each is loaded when first opened and
// stays mounted after, so the drawer keeps its unsent text while closed.
import { lazy, Suspense, useState } from "react";
import type { ComposeEmailDialogProps } from "./ComposeEmailDialog";
import { useAskStore } from "./store";
import { useComposeStore } from "./compose-store";

const DrawerSheet = lazy(() => import("./Drawer").then((m) => ({ default: m.AskDrawerSheet })));
const ComposeDialog = lazy(() => import("./ComposeEmailDialog").then((m) => ({ default: m.ComposeEmailDialog })));

function useOpenedOnce(open: boolean): boolean {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open;
}

/** The ask drawer, mounted once by the frame's full layout and by the transcript page. */
export function AskDrawer() {
  const opened = useOpenedOnce(useAskStore((s) => s.open));
  if (!opened) return null;
  return (
    <Suspense fallback={null}>
      <DrawerSheet />
    </Suspense>
  );
}

/** The compose dialog bound to the compose store, mounted once by the frame. */
export function ComposeEmailHost() {
  const open = useComposeStore((s) => s.open);
  const to = useComposeStore((s) => s.to);
  const cc = useComposeStore((s) => s.cc);
  const subject = useComposeStore((s) => s.subject);
  const body = useComposeStore((s) => s.body);
  const source = useComposeStore((s) => s.source);
  const meetingId = useComposeStore((s) => s.meetingId);
  const setOpen = useComposeStore((s) => s.setOpen);
  return (
    <ComposeEmailDialog
      open={open}
      onOpenChange={setOpen}
      to={to}
      cc={cc}
      subject={subject}
      body={body}
      {...(source !== undefined ? { source } : {})}
      {...(meetingId !== undefined ? { meetingId } : {})}
    />
  );
}

/** The compose dialog for a page of another area, loaded when first opened. */
export function ComposeEmailDialog(props: ComposeEmailDialogProps) {
  const opened = useOpenedOnce(props.open);
  if (!opened) return null;
  return (
    <Suspense fallback={null}>
      <ComposeDialog {...props} />
    </Suspense>
  );
}
