// The Settings view's "AI Cleanup" section: cleanup mode and locale, and the
// cloud provider with its key and model. The key lives only in the field while
// it is typed: it is never put in a store, in storage or in a log line, and the
// field is emptied once the key is saved.
import { CheckCircle2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "../../components/Button";
import { ErrorNote } from "../../components/ErrorNote";
import { TextField } from "../../components/TextField";
import { useSettingsStore } from "../../stores/settingsStore";
import { chooseModel, chooseProvider, saveProvider, testConnection } from "./actions";
import { CLEANUP_LOCALES, CLEANUP_MODES, PROVIDERS, modelOptions } from "./options";
import { FieldLabel, Section, Select } from "./parts";
import { useProviderStore } from "./settingsViewStore";

type Status = "idle" | "testing" | "success" | "error";

/** How long "Saved" and "Connected" stay before the status returns to idle. */
const SUCCESS_SHOWN_MS = 2000;

function ProviderBlock() {
  const provider = useProviderStore((s) => s.provider);
  const model = useProviderStore((s) => s.model);
  const hasKey = useProviderStore((s) => s.hasKey);
  const keyError = useProviderStore((s) => s.keyError);
  const [key, setKey] = useState("");
  const [status, setStatus] = useState<Status>("idle");
  const [error, setError] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const succeed = () => {
    setStatus("success");
    timer.current = setTimeout(() => setStatus("idle"), SUCCESS_SHOWN_MS);
  };
  const failWith = (text: string) => {
    setError(text);
    setStatus("error");
  };
  const modelValue = model ?? "";

  const switchProvider = (next: string) => {
    setStatus("idle");
    setError("");
    setKey("");
    chooseProvider(next);
  };

  const save = () => {
    const apiKey = key === "" ? null : key;
    if (apiKey === null && !hasKey) return;
    void saveProvider(apiKey).then((failure) => {
      if (failure !== null) return failWith(failure);
      if (apiKey !== null) setKey("");
      succeed();
    });
  };

  const test = () => {
    if (key === "" && !hasKey) return;
    setStatus("testing");
    setError("");
    void testConnection(key === "" ? null : key).then((failure) => (failure === null ? succeed() : failWith(failure)));
  };

  return (
    <>
      <Select id="provider" label="Provider" value={provider} options={PROVIDERS} onChange={switchProvider} />
      {provider === "local" ? null : (
        <div data-testid="provider-block" className="space-y-3 border-t border-gray-200 pt-3 dark:border-gray-800">
          {hasKey && key === "" ? (
            <div data-testid="key-saved" className="flex items-center gap-1.5 rounded-md bg-green-50 px-2.5 py-1.5 text-xs font-medium text-green-700 dark:bg-green-900/30 dark:text-green-300">
              <CheckCircle2 size={14} />API key saved
            </div>
          ) : null}
          {keyError !== null && key === "" ? (
            <ErrorNote testId="key-unreadable" size="sm">{`The saved API key could not be read: ${keyError}`}</ErrorNote>
          ) : null}
          <div>
            <FieldLabel htmlFor="api-key">API Key</FieldLabel>
            <TextField variant="boxed" id="api-key" data-testid="api-key" type="password" autoComplete="off" spellCheck={false}
              value={key} onChange={(e) => setKey(e.target.value)}
              placeholder={hasKey ? "Enter new key to update" : "Enter API key"} />
          </div>
          <Select id="model" label="Model" value={modelValue} options={modelOptions(provider, modelValue)}
            onChange={chooseModel} />
          <div className="flex min-w-0 items-center gap-2">
            <Button variant="strong" size="sm" data-testid="provider-save" onClick={save} disabled={key === "" && !hasKey}
              className="disabled:opacity-40">
              {status === "success" ? "Saved" : "Save"}
            </Button>
            <Button variant="outline" size="sm" data-testid="provider-test" onClick={test} disabled={status === "testing"}
              className="disabled:opacity-50">
              {status === "testing" ? "Testing..." : "Test"}
            </Button>
            {status === "error"
              ? <span data-testid="provider-error" title={error} className="min-w-0 truncate text-xs text-red-600 dark:text-red-400">{error}</span>
              : null}
            {status === "success"
              ? <span data-testid="provider-connected" className="text-xs font-medium text-green-600 dark:text-green-400">Connected</span>
              : null}
          </div>
        </div>
      )}
    </>
  );
}

export function CleanupSection() {
  const preset = useSettingsStore((s) => s.llmPreset);
  const locale = useSettingsStore((s) => s.llmLocale);
  const set = useSettingsStore.getState();
  return (
    <Section testId="section-cleanup" title="AI Cleanup">
      <div className="grid grid-cols-2 gap-3">
        <Select id="cleanup-mode" label="Mode" value={preset} options={CLEANUP_MODES} onChange={set.setLlmPreset} />
        <Select id="cleanup-locale" label="Locale" value={locale} options={CLEANUP_LOCALES} onChange={set.setLlmLocale} />
      </div>
      <ProviderBlock />
    </Section>
  );
}
