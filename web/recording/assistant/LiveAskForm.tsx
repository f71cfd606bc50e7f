import { Send } from "lucide-react";
import { Button, Input } from "../../core/ui";
import type { LiveAssistantChat } from "./chat";

/** The ask form of the live chat; sending asks what is typed. */
export function LiveAskForm({ chat, disabled = false, tour }: { chat: LiveAssistantChat; disabled?: boolean; tour?: string }) {
  return (
    <form
      data-tour={tour}
      className="flex items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        chat.ask();
      }}
    >
      <Input
        aria-label="Ask about the conversation"
        placeholder="Ask about the conversation…"
        value={chat.input}
        disabled={disabled}
        onChange={(e) => chat.setInput(e.target.value)}
      />
      <Button type="submit" size="icon" aria-label="Send" disabled={disabled || chat.input.trim() === ""}>
        <Send aria-hidden />
      </Button>
    </form>
  );
}
