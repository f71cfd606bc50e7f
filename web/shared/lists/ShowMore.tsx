// The end of a paged list: the next read is the user's to ask for.
import { Loader2 } from "lucide-react";
import { Button } from "../../core/ui";

export function ShowMore({ reading, disabled = reading, onMore }: { reading: boolean; disabled?: boolean; onMore: () => void }) {
  return (
    <div className="flex justify-center">
      <Button variant="outline" size="sm" disabled={disabled} onClick={onMore}>
        {reading && <Loader2 className="size-4 animate-spin" aria-hidden />}
        Show more
      </Button>
    </div>
  );
}
