// Questions about a meeting sent to the backend's web research agent; the
// findings arrive in `research_findings` and are followed over realtime.
import { useCallback, useEffect, useRef, useState } from "react";
import { AlertTriangle, Loader2, Search, Sparkles } from "lucide-react";
import { supabase } from "../core/backend/client";
import { toastEdgeError } from "../core/backend/toast-edge-error";
import { ExternalLink } from "../core/lib/ExternalLink";
import { followRows } from "../core/backend/realtime";
import { Badge, Button, Card, CardContent } from "../core/ui";
import {
  applyFindingChange,
  findingFacts,
  parseCitations,
  requestKey,
  type FindingChange,
  type ResearchDepth,
  type ResearchFinding,
  type ResearchSource,
} from "./research";

const MIN_QUESTION = 3;

const DEPTHS: Record<ResearchDepth, { label: string; hint: string; variant: "outline" | "default"; Icon: typeof Search }> = {
  quick: { label: "Quick check", hint: "~10s · ~5¢", variant: "outline", Icon: Search },
  deep: { label: "Deep research", hint: "~60s · ~25¢", variant: "default", Icon: Sparkles },
};

export function ResearchDepthButton({ depth, inFlight, disabled, onClick }: { depth: ResearchDepth; inFlight: boolean; disabled?: boolean; onClick(): void }) {
  const { label, hint, variant, Icon } = DEPTHS[depth];
  return (
    <Button variant={variant} size="sm" disabled={inFlight || disabled} onClick={onClick} aria-busy={inFlight}>
      {inFlight ? <Loader2 className="animate-spin" aria-hidden /> : <Icon aria-hidden />}
      {label}
      <span className="text-[10px] opacity-70">{hint}</span>
    </Button>
  );
}

export function ResearchFindingCard({ finding, showQuestion }: { finding: ResearchFinding; showQuestion: boolean }) {
  const question = showQuestion && <p className="text-sm font-medium">{finding.question}</p>;
  if (finding.state === "pending")
    return (
      <div className="flex items-start gap-2 rounded-lg border border-border p-3" data-testid="finding" data-state="pending">
        <Loader2 className="mt-0.5 size-4 animate-spin" aria-hidden />
        <div className="flex flex-1 flex-col gap-1">
          {question}
          <p className="text-xs text-muted-foreground">
            {finding.depth === "deep" ? "Deep research in progress — searching, refining, verifying…" : "Searching…"}
          </p>
        </div>
        <Badge variant="outline">{finding.depth}</Badge>
      </div>
    );
  if (finding.state === "failed")
    return (
      <div className="flex items-start gap-2 rounded-lg border border-border p-3" data-testid="finding" data-state="failed">
        <AlertTriangle className="mt-0.5 size-4 text-destructive" aria-hidden />
        <div className="flex flex-1 flex-col gap-1">
          {question}
          <p className="text-xs text-muted-foreground">Research failed: {finding.error_message || "unknown error"}</p>
        </div>
        <Badge variant="danger">failed</Badge>
      </div>
    );
  const citations = parseCitations(finding.citations);
  return (
    <div className="flex flex-col gap-2 rounded-lg border border-border p-3" data-testid="finding" data-state="answered">
      {question}
      <div className="flex flex-wrap items-center gap-1 text-xs text-muted-foreground" data-testid="finding-facts">
        <Badge variant="secondary">{finding.depth === "deep" ? "Deep research" : "Quick check"}</Badge>
        {findingFacts(finding).map((fact) => (
          <span key={fact}>· {fact}</span>
        ))}
      </div>
      {finding.answer !== null && <p className="whitespace-pre-wrap text-sm">{finding.answer}</p>}
      {citations.length > 0 && (
        <div className="flex flex-col gap-1">
          <p className="text-xs font-medium">Sources</p>
          <ol className="flex list-decimal flex-col gap-1 pl-5 text-xs">
            {citations.map((c, i) => (
              <li key={i}>
                <ExternalLink href={c.url} title={c.cited_text} className="underline">
                  {c.title || c.url}
                </ExternalLink>
                {c.cited_text !== "" && <p className="italic text-muted-foreground">"{c.cited_text}"</p>}
              </li>
            ))}
          </ol>
        </div>
      )}
    </div>
  );
}

export function ResearchPanel({ meetingId, openQuestions }: { meetingId: string; openQuestions: string[] }) {
  const [findings, setFindings] = useState<ResearchFinding[]>([]);
  const [inFlight, setInFlight] = useState<ReadonlySet<string>>(new Set());
  const [typed, setTyped] = useState("");
  const [reading, setReading] = useState(true);
  const flying = useRef(new Set<string>());
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    let current = true;
    setFindings([]);
    setReading(true);
    // Changes that arrive while the first read is under way may be missing from its answer.
    let missed: FindingChange[] | null = [];
    const channel = followRows<ResearchFinding>(`research:${meetingId}`, "research_findings", `meeting_id=eq.${meetingId}`, (kind, row) => {
      if (!current) return;
      const change: FindingChange = { gone: kind === "delete", row };
      missed?.push(change);
      setFindings((list) => applyFindingChange(list, change));
    });
    void (async () => {
      let rows: ResearchFinding[] = [];
      try {
        const { data, error } = await supabase.from("research_findings").select("*").eq("meeting_id", meetingId).order("created_at", { ascending: false });
        if (!error && Array.isArray(data)) rows = data as ResearchFinding[];
      } catch {
        // A failed read shows as no findings; the channel still brings changes.
      }
      if (!current) return;
      const replayed = (missed ?? []).reduce(applyFindingChange, rows);
      missed = null;
      setFindings(replayed);
      setReading(false);
    })();
    return () => {
      current = false;
      void supabase.removeChannel(channel);
    };
  }, [meetingId]);

  const ask = useCallback(
    async (question: string, source: ResearchSource, depth: ResearchDepth) => {
      const key = requestKey(source, question);
      if (flying.current.has(key)) return;
      flying.current.add(key);
      setInFlight(new Set(flying.current));
      try {
        const { error } = await supabase.functions.invoke("research-question", { body: { meeting_id: meetingId, question, source, depth } });
        if (error) await toastEdgeError(error, "Couldn't research that question");
      } catch (failure) {
        await toastEdgeError(failure, "Couldn't research that question");
      } finally {
        flying.current.delete(key);
        if (mounted.current) setInFlight(new Set(flying.current));
      }
    },
    [meetingId],
  );

  const askTyped = (depth: ResearchDepth) => {
    const question = typed.trim();
    if (question.length < MIN_QUESTION) return;
    setTyped("");
    void ask(question, "custom", depth);
  };

  const custom = findings.filter((f) => f.source === "custom");
  const typedTooShort = typed.trim().length < MIN_QUESTION;

  return (
    <Card data-testid="research-panel" aria-busy={reading}>
      <CardContent className="flex flex-col gap-4 pt-5">
        <div className="flex flex-col gap-1">
          <h2 className="flex items-center gap-2 text-base font-semibold">
            <Search className="size-4" aria-hidden /> Research
          </h2>
          <p className="text-xs text-muted-foreground">
            Send a question to a web-grounded research agent. Quick is fast and cheap. Deep verifies claims against multiple sources.
          </p>
        </div>
        {openQuestions.length > 0 && (
          <section className="flex flex-col gap-3" aria-label="From the meeting">
            <h3 className="text-xs font-medium uppercase tracking-wide text-muted-foreground">From the meeting</h3>
            {openQuestions.map((question, i) => {
              const found = findings.filter((f) => f.question === question);
              const busy = inFlight.has(requestKey("open_question", question));
              return (
                <div key={`${i}:${question}`} className="flex flex-col gap-2" data-testid="open-question">
                  <div className="flex flex-col gap-2 rounded-lg bg-secondary p-3">
                    <p className="text-sm">{question}</p>
                    {found.length === 0 && (
                      <div className="flex flex-wrap gap-2">
                        {(["quick", "deep"] as const).map((depth) => (
                          <ResearchDepthButton key={depth} depth={depth} inFlight={busy} onClick={() => void ask(question, "open_question", depth)} />
                        ))}
                      </div>
                    )}
                  </div>
                  {found.map((f) => (
                    <ResearchFindingCard key={f.id} finding={f} showQuestion={false} />
                  ))}
                </div>
              );
            })}
          </section>
        )}
        <section className="flex flex-col gap-2" aria-label="Ask something else">
          <h3 className="text-xs font-medium uppercase tracking-wide text-muted-foreground">Ask something else</h3>
          <textarea
            rows={2}
            maxLength={500}
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            placeholder="What do you want to learn? E.g. 'Compare their pricing tiers to ours.'"
            aria-label="Research question"
            className="rounded-lg border border-input bg-transparent px-3 py-2 text-sm"
          />
          <div className="flex flex-wrap gap-2">
            {(["quick", "deep"] as const).map((depth) => (
              <ResearchDepthButton key={depth} depth={depth} inFlight={false} disabled={typedTooShort} onClick={() => askTyped(depth)} />
            ))}
          </div>
        </section>
        {custom.length > 0 && (
          <section className="flex flex-col gap-2" aria-label="Past research">
            <h3 className="text-xs font-medium uppercase tracking-wide text-muted-foreground">Past research</h3>
            {custom.map((f) => (
              <ResearchFindingCard key={f.id} finding={f} showQuestion />
            ))}
          </section>
        )}
      </CardContent>
    </Card>
  );
}
