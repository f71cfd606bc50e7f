// The popover that attaches documents to a meeting: an analysed fill template
// of the user's (moved here from any other meeting), or a new upload.
import { useRef, useState } from "react";
import { FileText, Loader2, Paperclip, Upload } from "lucide-react";
import { OutOfCreditError } from "../core/backend/edge-error";
import { errorMessage } from "../core/lib/errors";
import { toast } from "../core/toast/store";
import { Button, Popover, PopoverContent, PopoverTrigger } from "../core/ui";
import { attachDocumentToMeeting, listFillTemplates, uploadDocument, type Document } from "../documents";
import { useCreditsStore } from "../shared/plans/credits-store";

export interface AttachDocumentPickerProps {
  meetingId: string;
  attachedDocIds: string[];
  onAttached(document: Document): void;
  size?: "sm" | "default";
}

const ACCEPT = "application/pdf,.pdf,application/vnd.openxmlformats-officedocument.wordprocessingml.document,.docx";

export function AttachDocumentPicker({ meetingId, attachedDocIds, onAttached, size = "sm" }: AttachDocumentPickerProps) {
  const [open, setOpen] = useState(false);
  const [templates, setTemplates] = useState<Document[]>([]);
  const [loading, setLoading] = useState(false);
  const [attaching, setAttaching] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const opening = useRef(0);
  const input = useRef<HTMLInputElement>(null);

  const changeOpen = (next: boolean) => {
    setOpen(next);
    // Each opening reads afresh; an answer for an earlier opening, or after closing, is dropped.
    const run = ++opening.current;
    if (!next) return;
    setLoading(true);
    setTemplates([]);
    listFillTemplates()
      .then(
        (list) => {
          if (opening.current === run) setTemplates(list);
        },
        (error: unknown) => {
          if (opening.current === run) toast.error("Couldn't load documents", errorMessage(error));
        },
      )
      .finally(() => {
        if (opening.current === run) setLoading(false);
      });
  };

  const attach = async (doc: Document) => {
    setAttaching(doc.id);
    try {
      const row = await attachDocumentToMeeting(doc.id, meetingId);
      onAttached(row);
      toast.success("Document attached", `Pendro will fill "${row.name}" from this meeting.`);
      changeOpen(false);
    } catch (error) {
      toast.error("Couldn't attach", errorMessage(error));
    } finally {
      setAttaching(null);
    }
  };

  const upload = async (file: File | undefined) => {
    if (input.current) input.current.value = "";
    if (!file) return;
    setUploading(true);
    try {
      const doc = await uploadDocument(file);
      const row = await attachDocumentToMeeting(doc.id, meetingId);
      onAttached(row);
      toast.success("Document uploaded + attached", `Pendro analyzed "${row.name}" and will fill it from this meeting.`);
      changeOpen(false);
    } catch (error) {
      if (error instanceof OutOfCreditError) {
        toast.warning("Out of credit", "Top up in Settings → Credits and try again.");
        void useCreditsStore.getState().load();
      } else toast.error("Upload failed", errorMessage(error));
    } finally {
      setUploading(false);
    }
  };

  const offered = templates.filter((d) => !attachedDocIds.includes(d.id));

  return (
    <Popover open={open} onOpenChange={changeOpen}>
      <PopoverTrigger asChild>
        <Button variant="outline" size={size}>
          <Paperclip aria-hidden /> Add document
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="flex w-80 flex-col" data-testid="attach-picker">
        <div className="border-b border-border p-3">
          <p className="text-sm font-semibold">Attach a document</p>
          <p className="text-xs text-muted-foreground">Pendro fills its fields from this meeting's transcript.</p>
        </div>
        <div className="flex max-h-64 flex-col gap-1 overflow-y-auto p-2">
          {loading ? (
            <p className="flex items-center gap-2 p-2 text-xs text-muted-foreground">
              <Loader2 className="size-3 animate-spin" aria-hidden /> Loading…
            </p>
          ) : offered.length === 0 ? (
            <p className="p-2 text-xs text-muted-foreground">No analyzed documents to attach. Upload a PDF below.</p>
          ) : (
            offered.map((doc) => (
              <Button key={doc.id} variant="ghost" size="sm" className="justify-start" disabled={attaching !== null} onClick={() => void attach(doc)}>
                {attaching === doc.id ? <Loader2 className="animate-spin" aria-hidden /> : <FileText aria-hidden />}
                <span className="truncate">{doc.name}</span>
              </Button>
            ))
          )}
        </div>
        <div className="flex flex-col gap-1 border-t border-border p-3">
          <input
            ref={input}
            type="file"
            accept={ACCEPT}
            className="hidden"
            data-testid="attach-upload-input"
            onChange={(e) => void upload(e.target.files?.[0])}
          />
          <Button variant="outline" size="sm" disabled={uploading} onClick={() => input.current?.click()}>
            {uploading ? <Loader2 className="animate-spin" aria-hidden /> : <Upload aria-hidden />}
            {uploading ? "Uploading + analyzing…" : "Upload a PDF or Word doc"}
          </Button>
          <p className="text-xs text-muted-foreground">Fillable PDFs / Word docs fill best — scanned or plain ones may not.</p>
        </div>
      </PopoverContent>
    </Popover>
  );
}
