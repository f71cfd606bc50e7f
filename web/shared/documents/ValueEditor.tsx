// The inline editor of one typed value (a field, a capture): focused at once;
// Enter or leaving commits the trimmed text, Escape leaves without saving.
import { useRef, useState } from "react";
import { Loader2 } from "lucide-react";
import { Input } from "../../core/ui";

export interface InlineValueEditorProps {
  initial: string;
  label: string;
  /** Called with a non-empty trimmed value; the editor closes when it settles, however it ends. */
  onSave(value: string): Promise<void>;
  onClose(): void;
  className?: string;
}

export function InlineValueEditor({ initial, label, onSave, onClose, className }: InlineValueEditorProps) {
  const [draft, setDraft] = useState(initial);
  const [saving, setSaving] = useState(false);
  const done = useRef(false);

  const commit = async () => {
    if (done.current) return;
    done.current = true;
    const value = draft.trim();
    if (!value) {
      onClose();
      return;
    }
    setSaving(true);
    try {
      await onSave(value);
    } finally {
      setSaving(false);
      onClose();
    }
  };

  return (
    <>
      <Input
        autoFocus
        className={className}
        value={draft}
        placeholder={label}
        disabled={saving}
        aria-label={label}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={() => void commit()}
        onKeyDown={(e) => {
          if (e.key === "Enter") void commit();
          if (e.key === "Escape") {
            done.current = true;
            onClose();
          }
        }}
      />
      {saving && <Loader2 className="size-4 animate-spin text-muted-foreground" aria-label="Saving" />}
    </>
  );
}
