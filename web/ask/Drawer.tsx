// The ask drawer, in a chunk of its own.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { ArrowUp, LoaderCircle, Plug, Sparkles } from "lucide-react";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle, Input } from "../core/ui";
import { useAccountsStore } from "../brain";
import { listConnectedIntegrations, useCapabilitiesStore } from "../shared/integrations/capabilities";
import { AskMessage } from "./AskMessage";
import { useAskStore } from "./store";
import { suggestedCommands } from "./suggestions";

/** The drawer itself, bound to the ask store. Its input keeps unsent text while it is closed. */
export function AskDrawerSheet() {
  const open = useAskStore((s) => s.open);
  const messages = useAskStore((s) => s.messages);
  const busy = useAskStore((s) => s.busy);
  const connectedIds = useCapabilitiesStore((s) => s.connectedIds);
  const capabilitiesLoaded = useCapabilitiesStore((s) => s.loaded);
  const accountName = useAccountsStore((s) => s.accounts[0]?.name);
  const [input, setInput] = useState("");
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const endMarker = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (open) void useCapabilitiesStore.getState().load();
  }, [open]);
  useEffect(() => {
    if (open) endMarker.current?.scrollIntoView?.({ behavior: "smooth" });
  }, [open, messages]);

  const suggestions = useMemo(
    () => suggestedCommands({ connectedIds, ...(accountName !== undefined ? { recentAccountName: accountName } : {}) }),
    [connectedIds, accountName],
  );
  const noConnections = capabilitiesLoaded && listConnectedIntegrations(connectedIds).length === 0;

  const openMeeting = useCallback((id: string) => {
    useAskStore.getState().setOpen(false);
    navigateRef.current(`/meeting/${encodeURIComponent(id)}`);
  }, []);
  const submit = (text: string) => {
    const question = text.trim();
    if (question === "" || useAskStore.getState().busy) return;
    setInput("");
    useAskStore.getState().send(question);
  };
  const openSettings = () => {
    useAskStore.getState().setOpen(false);
    navigateRef.current("/settings");
  };

  return (
    <Dialog open={open} onOpenChange={(next) => useAskStore.getState().setOpen(next)}>
      <DialogContent side="right" className="flex flex-col gap-0 p-0" data-testid="ask-drawer">
        <DialogHeader className="flex-row items-center gap-3 border-b border-border p-4">
          <div className="flex size-9 items-center justify-center rounded-lg bg-primary/15 text-primary">
            <Sparkles className="size-4" aria-hidden />
          </div>
          <div>
            <DialogTitle>Ask Pendro</DialogTitle>
            <DialogDescription>Your meetings, people, and the tools you've connected</DialogDescription>
          </div>
        </DialogHeader>
        <div className="min-h-0 flex-1 overflow-y-auto p-4">
          {messages.length === 0 ? (
            <div className="flex flex-col gap-2">
              <p className="text-xs text-muted-foreground">Try asking — or tell Pendro to do something</p>
              {suggestions.map((text) => (
                <Button
                  key={text}
                  variant="outline"
                  size="sm"
                  className="h-auto justify-start whitespace-normal py-2 text-left"
                  disabled={busy}
                  onClick={() => submit(text)}
                >
                  {text}
                </Button>
              ))}
              {noConnections && (
                <Button variant="ghost" size="sm" className="justify-start" onClick={openSettings}>
                  <Plug className="size-4" aria-hidden /> Connect HubSpot, Slack, or your calendar →
                </Button>
              )}
              <p className="mt-3 text-xs text-muted-foreground">
                <span className="font-medium">Privacy:</span> Everything lives in your encrypted workspace.
              </p>
            </div>
          ) : (
            <div className="flex flex-col gap-3">
              {messages.map((m, i) => (
                <AskMessage key={i} m={m} onOpenMeeting={openMeeting} pendingLabel="Thinking…" />
              ))}
              <div ref={endMarker} aria-hidden />
            </div>
          )}
        </div>
        <form
          className="flex items-center gap-2 border-t border-border p-3"
          onSubmit={(event) => {
            event.preventDefault();
            submit(input);
          }}
        >
          <Input
            autoFocus
            placeholder="Ask anything, or tell Pendro to do something…"
            value={input}
            disabled={busy}
            onChange={(e) => setInput(e.target.value)}
          />
          <Button type="submit" size="icon" aria-label="Send" disabled={busy || input.trim() === ""}>
            {busy ? <LoaderCircle className="size-4 animate-spin" aria-hidden /> : <ArrowUp className="size-4" aria-hidden />}
          </Button>
        </form>
      </DialogContent>
    </Dialog>
  );
}
