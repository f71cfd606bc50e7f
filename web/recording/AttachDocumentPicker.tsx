// The popover that attaches documents to a meeting. Attaching itself is not
// built yet: the trigger opens a popover that says so.
import { Construction, Paperclip } from "lucide-react";
import { Button, Popover, PopoverContent, PopoverTrigger } from "../core/ui";
import type { Document } from "../documents";

export interface AttachDocumentPickerProps {
  meetingId: string;
  attachedDocIds: string[];
  onAttached(document: Document): void;
  size?: "sm" | "default";
}

export function AttachDocumentPicker({ size = "sm" }: AttachDocumentPickerProps) {
  return (
    <Popover>
      <PopoverTrigger asChild>
        <Button variant="outline" size={size}>
          <Paperclip aria-hidden /> Add document
        </Button>
      </PopoverTrigger>
      <PopoverContent className="flex items-center gap-2 p-4 text-xs text-muted-foreground" data-not-built="Attaching documents">
        <Construction className="size-4" aria-hidden /> Attaching documents is not built yet.
      </PopoverContent>
    </Popover>
  );
}
