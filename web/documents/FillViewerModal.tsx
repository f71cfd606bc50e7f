// The filled-document viewer: the fill's PDF page by page, or the list of its
// fields when there is nothing to render. Its own chunk, loaded at the first
// "View", with the PDF renderer and its worker.
import { useEffect, useMemo, useState } from "react";
import { ChevronLeft, ChevronRight, Download, FileText, Loader2 } from "lucide-react";
import { Document as PdfDocument, Page as PdfPage, pdfjs } from "react-pdf";
import "react-pdf/dist/Page/TextLayer.css";
import "react-pdf/dist/Page/AnnotationLayer.css";
import { Button, Dialog, DialogContent, DialogDescription, DialogHeader, DialogTitle } from "../core/ui";
import { getFillFileUrl, isFilled, type DocumentFill } from "../shared/documents/fills";
import { downloadFillAs, fillDescription, fillFieldListNotice, fillViewMode, hasFillFile, isWordFill } from "./fill-rules";

pdfjs.GlobalWorkerOptions.workerSrc = new URL("pdfjs-dist/build/pdf.worker.min.mjs", import.meta.url).toString();

export const FILL_PAGE_WIDTH = 720;

// Stored PDFs are untrusted: no eval-built font code. One object for every
// load, since the renderer reloads on a new one.
const PDF_OPTIONS = { isEvalSupported: false } as const;

export interface FillViewerModalProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  fill: DocumentFill | null;
  templateName: string;
}

function Spinner({ text }: { text: string }) {
  return (
    <div className="flex items-center justify-center gap-2 p-10 text-sm text-muted-foreground" role="status">
      <Loader2 className="size-4 animate-spin" aria-hidden /> {text}
    </div>
  );
}

export function FillFieldList({ fill, isDocx, hasFile }: { fill: DocumentFill; isDocx: boolean; hasFile: boolean }) {
  return (
    <div className="flex flex-col gap-3" data-testid="fill-field-list">
      <p className="flex items-start gap-2 text-sm text-muted-foreground">
        <FileText className="mt-0.5 size-4 shrink-0" aria-hidden /> {fillFieldListNotice(isDocx, hasFile)}
      </p>
      <ul className="divide-y divide-border rounded-lg border border-border">
        {fill.fields.map((field, i) => (
          <li key={i} className="flex items-start justify-between gap-4 px-3 py-2 text-sm">
            <span className="text-muted-foreground">{field.label}</span>
            {isFilled(field) ? <span className="text-right">{field.value}</span> : <span className="italic text-muted-foreground">—</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}

export function FillViewerModal({ open, onOpenChange, fill, templateName }: FillViewerModalProps) {
  const [url, setUrl] = useState<string | null>(null);
  const [loadingUrl, setLoadingUrl] = useState(false);
  const [pages, setPages] = useState(0);
  const [page, setPage] = useState(1);
  const [renderFailed, setRenderFailed] = useState(false);
  const fillId = fill?.id ?? null;

  useEffect(() => {
    if (!open || !fill) return;
    setRenderFailed(false);
    setUrl(null);
    setPage(1);
    setPages(0);
    if (!hasFillFile(fill) || isWordFill(fill)) return;
    let current = true;
    setLoadingUrl(true);
    getFillFileUrl(fill)
      .then(
        (signed) => {
          if (current) setUrl(signed);
        },
        // The reason may name the link: it goes nowhere, the field list says enough.
        () => {
          if (current) setRenderFailed(true);
        },
      )
      .finally(() => {
        if (current) setLoadingUrl(false);
      });
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only another fill (or a new opening) starts again
  }, [open, fillId]);

  // The renderer reloads on a new `file` object: one per signed link.
  const file = useMemo(() => (url ? { url } : null), [url]);

  if (!fill) return null;
  const isDocx = isWordFill(fill);
  const available = hasFillFile(fill);
  const mode = fillViewMode(fill, renderFailed);
  const title = fill.counterparty_name ? `${templateName} — ${fill.counterparty_name}` : templateName;

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onOpenChange(false)}>
      <DialogContent className="flex max-h-[90vh] max-w-[820px] flex-col" data-testid="fill-viewer">
        <DialogHeader>
          <DialogTitle className="truncate pr-8 leading-normal">{title}</DialogTitle>
          <DialogDescription>{fillDescription(fill)}</DialogDescription>
        </DialogHeader>
        <div className="min-h-0 flex-1 overflow-auto rounded-lg bg-pendro-surface-2 p-3">
          {mode === "fields" ? (
            <FillFieldList fill={fill} isDocx={isDocx} hasFile={available} />
          ) : loadingUrl || !file ? (
            <Spinner text="Loading the filled form…" />
          ) : (
            <PdfDocument
              file={file}
              options={PDF_OPTIONS}
              externalLinkTarget="_blank"
              externalLinkRel="noopener noreferrer"
              loading={<Spinner text="Rendering…" />}
              error={<FillFieldList fill={fill} isDocx={false} hasFile={available} />}
              onLoadSuccess={(pdf) => setPages(pdf.numPages)}
              onLoadError={() => setRenderFailed(true)}
              className="flex justify-center"
            >
              <PdfPage pageNumber={page} width={FILL_PAGE_WIDTH} renderTextLayer renderAnnotationLayer className="shadow-lg" />
            </PdfDocument>
          )}
        </div>
        <div className="flex items-center gap-2">
          {mode === "pdf" && pages > 1 && (
            <div className="flex items-center gap-2 text-sm text-muted-foreground">
              <Button variant="outline" size="icon" aria-label="Previous page" disabled={page <= 1} onClick={() => setPage((p) => Math.max(1, p - 1))}>
                <ChevronLeft aria-hidden />
              </Button>
              <span data-testid="fill-page">
                Page {page} of {pages}
              </span>
              <Button variant="outline" size="icon" aria-label="Next page" disabled={page >= pages} onClick={() => setPage((p) => Math.min(pages, p + 1))}>
                <ChevronRight aria-hidden />
              </Button>
            </div>
          )}
          <Button className="ml-auto" disabled={!available} onClick={() => void downloadFillAs(fill, templateName)}>
            <Download aria-hidden /> Download
          </Button>
        </div>
      </DialogContent>
    </Dialog>
  );
}
