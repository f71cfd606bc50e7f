// A route's page in a chunk of its own, loaded when first shown.
import { lazy, Suspense, type ComponentType } from "react";
import { Loader2 } from "lucide-react";

export function lazyPage(load: () => Promise<ComponentType>): ComponentType {
  const Page = lazy(async () => ({ default: await load() }));
  return function LazyPage() {
    return (
      <Suspense
        fallback={
          <div className="flex justify-center p-10" aria-busy="true">
            <Loader2 className="size-6 animate-spin text-muted-foreground" aria-label="Loading" />
          </div>
        }
      >
        <Page />
      </Suspense>
    );
  };
}
